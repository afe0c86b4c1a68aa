// QelSecretMask.h: the one rule that keeps secrets out of everything the
// library writes: the XML report (and so the page rendered from it), the
// HTML fragments of notifications, the JSON report and the batch trace.
// Not installed. It lives in the platform library because the trace, which
// is here, applies the value rule to every argument, and the platform cannot
// call up into the library; the library's services call it where values
// enter.
//
// The mask is kSecretMask, "******".
//
// BY NAME (IsSecretName): credentials, options, environment variables,
// metrics and notification information lines are masked whole when their
// name, after folding (below) and with spaces, dots, dashes and underscores
// ignored, in any letter case
//   - contains one of: password passwd passwort passphrase passcode pwd
//     secret token apikey accesskey authkey privatekey privkey sshkey
//     credential authorization cookie sessionid dbpass pincode motdepasse
//     kennwort wachtwoord contrasena senha
//     (so "DB_PASSWORD", "Pass word", "pass-word", "api_key", "x-api-key",
//     "private_key", "auth_key", "JSESSIONID", "mot_de_passe" are masked);
//   - or holds one of the words pass, pin, pw, passe, mdp as a whole word.
//     Words are split at spaces, dots, dashes, underscores, any other
//     punctuation, at a change from lower to upper case ("dbPass"), and
//     before the last capital of a run of capitals followed by a small
//     letter ("SSHPass" -> "SSH" "Pass", "PINCode" -> "PIN" "Code");
//   - or contains one of the site's own words, the ";"-separated entries of
//     the environment variable TESSAL_SecretNames (read at each call,
//     folded the same way, empty entries ignored).
// Product data keeps its names: "Author", "Passenger", "Spinner",
// "Keyboard", "Compass", "Passport" stay visible.
//
// Folding, code point by code point, in one pass (linear in the name):
//   - full-width forms U+FF01..U+FF5E count as ASCII U+0021..U+007E;
//     U+3000 is a space;
//   - mathematical alphanumeric letters and digits (U+1D400..U+1D6A3,
//     U+1D7CE..U+1D7FF), the letterlike symbols that fill their gaps
//     (U+2102..U+2139: double-struck, script, black-letter, Kelvin sign),
//     circled and parenthesized Latin letters (U+249C..U+24E9), the
//     ordinal and superscript-digit signs of Latin-1 and the ligatures
//     U+FB00..U+FB06 count as their plain letters;
//   - Latin letters with diacritics of Latin-1 and Latin Extended-A
//     (U+00C0..U+017F) count as their base letters (sharp s as "ss", AE and
//     OE ligatures as two letters), dotless i and long s as i and s;
//   - look-alikes of Latin letters: Cyrillic (А В Е К М Н О Р С Т У Х Ѕ І Ј
//     Ү Ӏ Ԛ Ԝ Ѵ and а е о р с у х ѕ і ї ј ү һ ӏ ԁ ԛ ԝ ѵ), Greek (Α Β Ε Ζ Η Ι Κ Μ
//     Ν Ο Ρ Τ Υ Χ Ϲ Ϳ and α ι κ ν ο ρ υ χ ϲ ϳ) and Latin small capitals
//     (U+1D00.., ɪ ʀ ʏ ...) count as the Latin letters they imitate, keeping
//     their case;
//   - no-break and other Unicode spaces, Unicode dashes, middle and
//     ideographic dots and low lines count as separators;
//   - invisible characters (soft hyphen, zero-width spaces and joiners,
//     bidirectional marks, word joiner, variation selectors, BOM, tags) and
//     combining marks (U+0300..U+036F and the other combining blocks) are
//     dropped, so "pass<U+200B>word" reads as "password".
//   Other characters stay themselves: they never match a word.
//
// BY VALUE (MaskSecretsInText): wherever a value or text is written, these
// parts of it become "******", whatever text surrounds them:
//   - the token after "Bearer" followed by blanks, in any letter case;
//   - the token after "Basic" followed by blanks, in any letter case, when
//     the value starts with it or when the token looks like a credential
//     (8 characters or more holding a digit, "+", "/", "=" or a capital
//     after a small letter), so that "Basic settings" stays readable;
//     a token is a run of letters, digits and - . _ ~ + / =;
//   - the password of a URL with user information, scheme://user:password@host
//     (the authority ends at "/", "?", "#", a blank or a quote; the user
//     information ends at the last "@"); the user stays;
//   - the value of a name=value pair whose name is secret by the rule above,
//     as in "host=db user=admin password=pw" or "Server=db;Pwd=pw;"
//     (the value ends at a blank, ";", "&", a quote or "<" ">"; a quoted
//     value ends at its closing quote).
// The rule reads ASCII delimiters only, so it works on UTF-8 bytes as they
// are, in one pass: linear in the text's length.
//
// TRACE ARGUMENTS (AppendTraceArgument): masked by value as above, then every
// control character is written as a visible escape: \n, \r, \t, \xHH for the
// other C0 controls and DEL, \u00HH for the C1 controls and \u2028, \u2029
// for the Unicode line and paragraph separators. A backslash stays as it is
// (paths hold them), so an escape can be mistaken for text, never for the
// end of a line.
//
// Single-threaded, takes no lock, throws nothing.
#ifndef QEL_SECRET_MASK_H
#define QEL_SECRET_MASK_H

#include <string>
#include <string_view>

#include "QelListValQelUnicodeString.h"
#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

namespace qel_internal {

constexpr const char kSecretMask[] = "******";
constexpr const char* kSiteSecretNamesVariable = "TESSAL_SecretNames";

// True when a value under that name is never written in clear.
QEL_PLATFORM_API bool IsSecretName(std::string_view utf8Name);
inline bool IsSecretName(const QelUnicodeString& name) { return IsSecretName(std::string_view(name.Utf8())); }
inline bool IsSecretName(const char* utf8Name) { return IsSecretName(std::string_view(utf8Name ? utf8Name : "")); }

// The text with its secret parts masked into out (replaced); false, and out
// untouched, when nothing in it is secret.
QEL_PLATFORM_API bool MaskSecretsInText(std::string_view utf8Text, std::string& out);

// What the library writes for text: text itself when nothing in it is
// secret, else masked, filled and returned. No copy in the common case.
QEL_PLATFORM_API const QelUnicodeString& MaskText(const QelUnicodeString& text, QelUnicodeString& masked);
// What the library writes for value under name: "******" when the name is
// secret, else MaskText(value).
QEL_PLATFORM_API const QelUnicodeString& MaskValue(const QelUnicodeString& name, const QelUnicodeString& value,
                                                   QelUnicodeString& masked);
// The same, in place. True when the value changed.
QEL_PLATFORM_API bool MaskTextInPlace(QelUnicodeString& text);
QEL_PLATFORM_API bool MaskValueInPlace(const QelUnicodeString& name, QelUnicodeString& value);
// Masks values[i] under names[i] in place, for each position of values; a
// position beyond the names counts as an unnamed value (masked by value).
QEL_PLATFORM_API void MaskValuesInPlace(const QelListValQelUnicodeString& names, QelListValQelUnicodeString& values);

// Appends one trace argument: masked by value, control characters escaped.
QEL_PLATFORM_API void AppendTraceArgument(std::string& out, std::string_view utf8);

}  // namespace qel_internal

#endif
