// One notification of an error: final severity, signed return code, catalog
// text, XML notification with its additional information, HTML fragment.
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "DLCDev.h"
#include "PLMExchange.h"
#include "QelBatchTrace.h"
#include "QelEnv.h"
#include "QelErrorManager.h"
#include "QelErrorManagerInternal.h"
#include "QelMsgCatalog.h"
#include "QelSecretMask.h"
#include "QelStatus.h"
#include "QelString.h"
#include "QelXMLReporter.h"
#include "TessalString.h"

using qel_errors_internal::BuildErrorKey;
using qel_errors_internal::EntryOrEmpty;
using qel_errors_internal::kTypeError;
using qel_errors_internal::kTypeFatal;
using qel_errors_internal::NotificationType;

namespace {

// The names that a notification of an error derives from its registration:
// made once for the error last notified, not at every call (a batch raises
// the same error over and over).
struct NotificationNames {
  QelUnicodeString severity, domain, errorName;  // what they were made from
  QelUnicodeString errorKey;
  QelString errorKeyNarrow;
  QelUnicodeString catalogName;
  QelString catalog;
};

const NotificationNames& NamesOf(const QelUnicodeString& severity, const QelUnicodeString& domain,
                                 const QelUnicodeString& errorName) {
  static NotificationNames last;
  static bool made = false;
  if (!made || !(last.errorName == errorName) || !(last.domain == domain) || !(last.severity == severity)) {
    made = false;
    last.severity = severity;
    last.domain = domain;
    last.errorName = errorName;
    last.errorKey = BuildErrorKey(severity, domain, errorName);
    last.errorKeyNarrow = QelString(last.errorKey);
    last.catalogName = QelUnicodeString("QelErrorReporter_") + domain;
    last.catalog = QelString(last.catalogName);
    made = true;
  }
  return last;
}

// Negation that stays defined for INT_MIN (it gives INT_MAX).
int Negate(int value) { return value == INT_MIN ? INT_MAX : -value; }

// A metric under the notification, or null when it cannot be allocated.
// Exchange-model nodes are made with new and belong to their parent from
// construction on; the report deletes them with its tree.
PLMExchangeMetric* NewInfoMetric(PLMExchangeNotification* notification) {
  try {
    return new (std::nothrow) PLMExchangeMetric(notification, PLM_EXCHANGE_METRIC_KIND);
  } catch (...) {
    return nullptr;
  }
}

// Every occurrence of from in text becomes to, left to right, inserted text
// not scanned again: QelUnicodeString::ReplaceAll on UTF-8 bytes.
void ReplaceBytes(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t start = 0;
  for (; at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start).append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string::npos);
  text.swap(out);
}

// Turns every paragraph and line-break tag into "<br>", strips the slash of
// other closing tags, and ends the value with "<br>" so that splitting on
// "<br>" gives every line, the last and the empty ones included.
void RewriteInfoValue(std::string& value) {
  ReplaceBytes(value, "P>", "br>");
  ReplaceBytes(value, "BR>", "br>");
  ReplaceBytes(value, "</", "<");
  value.append("<br>");
}

// One metric per line of each info value, under the notification. Rewrites
// the values in place (the HTML fragment shows them so). The values are
// rewritten and split on their UTF-8 bytes, which gives the pieces that
// TessalString::SplitaString gives; with the trace on, SplitaString does the
// split so that its trace lines are written.
void AddInfoMetrics(PLMExchangeNotification* notification, const QelListValQelUnicodeString& infoNames,
                    const QelListValQelUnicodeString& infoKeys, QelListValQelUnicodeString& infoValues) {
  static const QelUnicodeString separator("<br>");
  QelListValQelUnicodeString traced;
  std::vector<QelUnicodeString> lines;
  for (int i = 1; i <= infoValues.Size(); ++i) {
    QelUnicodeString& value = infoValues[i];
    std::string rewritten = value.Utf8();
    RewriteInfoValue(rewritten);
    value = QelUnicodeString(rewritten.data(), rewritten.size());
    lines.clear();
    if (BatchTrace.IsActive()) {
      TessalString::SplitaString(value, separator, traced);
      for (int line = 1; line <= traced.Size(); ++line) lines.push_back(traced[line]);
    } else {
      std::size_t start = 0;
      for (std::size_t at = rewritten.find("<br>"); at != std::string::npos; at = rewritten.find("<br>", start)) {
        lines.emplace_back(rewritten.data() + start, at - start);
        start = at + 4;
      }
    }
    const QelUnicodeString& name = EntryOrEmpty(infoNames, i);
    const QelString nls(EntryOrEmpty(infoKeys, i));
    for (const QelUnicodeString& line : lines) {
      PLMExchangeMetric* metric = NewInfoMetric(notification);
      if (!metric) return;  // out of memory: the notification keeps what it has
      metric->SetKey(line);
      metric->SetNlsValue(nls);
      metric->SetName(name);
    }
  }
}

// The batch writes this fragment into its HTML page as it is: the text and
// the info values carry the batch's own markup, so nothing is escaped here.
QelUnicodeString BuildHtmlFragment(const QelUnicodeString& errorKey, const QelUnicodeString& severity,
                                   const QelUnicodeString& domain, const QelUnicodeString& errorName,
                                   const QelUnicodeString& text,
                                   const QelListValQelUnicodeString& infoNames,
                                   const QelListValQelUnicodeString& infoValues) {
  QelUnicodeString html("<BR><");
  html.Append(errorKey)
      .Append("><BR><TABLE BORDERCOLOR=GRAY CELLPADDING=5 CELLSPACING=0 WIDTH=1400 BORDER=1 ")
      .Append(severity == "Warning" ? "BGCOLOR=YELLOW" : "BGCOLOR=RED")
      .Append("><TR><TD>")
      .Append(severity)
      .Append("</TD><TD>")
      .Append(domain)
      .Append("</TD><TD>")
      .Append(errorName)
      .Append("</TD><TD>")
      .Append(text)
      .Append("</TD></TR>");
  if (infoNames.Size() > 0) {
    html.Append("<TR><TD>&nbsp;</TD><TD COLSPAN=3>\n");
    for (int k = 1; k <= infoNames.Size(); ++k) html.Append(EntryOrEmpty(infoValues, k)).Append("\n");
    html.Append("</TD></TR>\n");
  }
  html.Append("</TABLE>\n</").Append(errorKey).Append(">");
  return html;
}

}  // namespace

long QelErrorManager::SetNotif(QelUnicodeString& ioSeverity, QelUnicodeString domain,
                               QelUnicodeString errorName, int customisable, int& ioReturnCode,
                               PLMExchangeNode* node, const QelUnicodeString* parameters,
                               int parameterCount, QelListValQelUnicodeString infoNames,
                               QelListValQelUnicodeString infoKeys,
                               QelListValQelUnicodeString infoValues) {
  long status = QEL_S_OK;

  // The key is built from the declared severity, before any customisation.
  const NotificationNames& names = NamesOf(ioSeverity, domain, errorName);
  const QelUnicodeString& errorKey = names.errorKey;
  QelUnicodeString messageKey(errorKey);

  if (customisable != 0) {
    const QelUnicodeString custo(QelGetEnv(errorKey.ConvertToChar()));  // unset reads as ""
    TRACE_LOG("QelErrorManager:SetNotif <%s> find custo=<%s>", errorKey.ConvertToChar(),
              custo.ConvertToChar());
    if (NotificationType(custo) != 0) ioSeverity = custo;
    // Even a value that names no severity selects the site's text.
    messageKey.Append(".LongHelp.Custo").Append(custo);
  }

  // Errors carry positive return codes, warnings negative ones.
  if ((ioSeverity == "Error" || ioSeverity == "Fatal") && ioReturnCode < 0) {
    ioReturnCode = Negate(ioReturnCode);
  } else if (ioSeverity == "Warning" && ioReturnCode > 0) {
    ioReturnCode = -ioReturnCode;
  }

  const QelUnicodeString& catalogName = names.catalogName;
  TRACE_ENTER("QelErrorManager:SetNotif <%s> in <%s>", errorKey.ConvertToChar(),
              catalogName.ConvertToChar());

  int type = NotificationType(ioSeverity);
  if (type == 0) {
    // The return code keeps the sign it came with.
    TRACE_WARNING("QelErrorManager:SetNotif <%s> - unknown Severity ", errorKey.ConvertToChar());
    ioSeverity = "Fatal";
    type = kTypeFatal;
  }

  if (type == kTypeFatal && _FatalRC == 0) _FatalRC = ioReturnCode;
  if (type == kTypeFatal || type == kTypeError) {
    if (_ErrorRC == 0) _ErrorRC = ioReturnCode;
    if (_FirstErrorRC == 0) _FirstErrorRC = ioReturnCode;
  }

  const QelString& catalog = names.catalog;
  const int count = parameters && parameterCount > 0 ? parameterCount : 0;
  const QelUnicodeString noDefault;
  QelUnicodeString text =
      QelMsgCatalog::BuildMessage(catalog, QelString(messageKey), parameters, count, noDefault, nullptr);
  if (text.IsEmpty() && messageKey != errorKey) {
    text = QelMsgCatalog::BuildMessage(catalog, names.errorKeyNarrow, parameters, count, noDefault, nullptr);
  }
  if (text.IsEmpty()) {
    TRACE_WARNING("QelErrorManager:SetNotif Msg_Key <%s> NotFound", messageKey.ConvertToChar());
    text = "Error message '" + messageKey + "' cannot be found in " + catalogName + ".QelNls file";
    status = QEL_E_FAIL;
  }
  // Report, HTML fragment and trace all show the masked forms.
  qel_internal::MaskTextInPlace(text);
  qel_internal::MaskValuesInPlace(infoNames, infoValues);

  QelXMLReporter* reporter = QelXMLReporter::GetCurrentXMLReporter();
  if (reporter && ioReturnCode != 0) {
    const int names = infoNames.Size();
    const int keys = infoKeys.Size();
    const int values = infoValues.Size();
    if (names != keys || keys != values) {
      // The return codes already recorded stay as they are.
      TRACE_WARNING("QelErrorManager:SetNotif Invalid List Size InfoName (%d) / InfoKey (%d) / InfoValue (%d)",
                    names, keys, values);
      ioSeverity = "Fatal";
      type = kTypeFatal;
      text.Append("  Internal issue: Incoherent additonnal info size list for error '")
          .Append(messageKey)
          .Append("'");
      status = QEL_E_FAIL;
    }
    // The text was masked above: the reporter takes it as it is.
    PLMExchangeNotification* notification = reporter->AddMaskedNotification(type, errorKey, text, node);
    if (notification && names > 0) {
      AddInfoMetrics(notification, infoNames, infoKeys, infoValues);
      // Its information lines join it in the journal before the call returns.
      reporter->FlushJournal();
    }
  }

  if (DLCDev::IsHTMLReportActive()) {
    _LastHTMLMessage =
        BuildHtmlFragment(errorKey, ioSeverity, domain, errorName, text, infoNames, infoValues);
  }

  if (status == QEL_S_OK) TRACE_LEAVE("QelErrorManager:SetNotif <%s>", text.ConvertToChar());
  return status;
}
