// QelMsgCatalog.h: message catalogs, the source of every user-visible text.
//
// A catalog named N is the file N.QelNls in the folder resources/msgcatalog/
// of each installation folder named by QelInstallPath (split at ":"); the
// first folder that holds the file wins. The file is UTF-8 text, one entry
// per line:
//   Key = "Text";
// Blank lines and lines starting with // are comments. In the text, \n, \t,
// \" and \\ are escapes, and /p1 to /p9 are replaced by parameter 1 to 9 (a
// missing parameter gives the empty string). A malformed line is skipped and
// never makes a lookup fail for the other keys. Numbered messages live in the
// catalog QelErrorMessages under the number in decimal (201 = "...";).
//
// A catalog file is parsed once per process and value of QelInstallPath,
// then answered from memory; a catalog file found in no folder is remembered
// too, so it is not searched again. A missing catalog or key gives the empty
// string, and so does a catalog name holding a separator ("/" or "\").
//
// Single-threaded, takes no lock. Nothing here throws.
#ifndef QEL_MSG_CATALOG_H
#define QEL_MSG_CATALOG_H

#include "QelPlatformExport.h"
#include "QelString.h"
#include "QelUnicodeString.h"

// The text of key in catalog, with parameters (an array of paramCount
// strings, or null) put in; /pN beyond paramCount gives the empty string.
// The fourth argument is reserved (1).
QEL_PLATFORM_API QelUnicodeString read_catalog(const QelString& key, const QelString& catalog,
                                               const QelUnicodeString* parameters, int reserved = 1,
                                               int paramCount = 1);
// The numbered message of catalog QelErrorMessages, with one optional parameter.
QEL_PLATFORM_API QelUnicodeString read_errmsg(int number, int reserved, const QelUnicodeString* parameter);

class QEL_PLATFORM_API QelMsgCatalog {
 public:
  // The text of key in catalog with count parameters, or defaultText (as it
  // is, no parameter put in) when the key has no text: missing, or empty.
  // The last pointer is reserved (null).
  static QelUnicodeString BuildMessage(const QelString& catalog, const QelString& key,
                                       const QelUnicodeString* parameters, int count,
                                       const QelUnicodeString& defaultText, void* reserved);

  // Test seams: forget every parsed catalog (and zero the count); the number
  // of attempts to open a catalog file since the start or the last reset,
  // found or not, so a test sees that nothing is read twice.
  static void ResetCache();
  static int FilesRead();
};

#endif
