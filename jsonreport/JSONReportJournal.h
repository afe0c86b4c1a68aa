// JSONReportJournal.h: the JSON report's journal writer, shared by the
// manager's sources. Not installed.
#ifndef JSON_REPORT_JOURNAL_H
#define JSON_REPORT_JOURNAL_H

#include <cstdint>
#include <initializer_list>

#include "JSONReportManager.h"
#include "QelJournal.h"

class JSONReportManager::Journal {
 public:
  qel_internal::JournalWriter writer;

  void Text(const QelUnicodeString& text) {
    writer.Raw('\t');
    writer.Text(text.Utf8());
  }
  void List(const QelListValQelUnicodeString& list) {
    writer.Raw('\t');
    writer.Number(static_cast<std::uint64_t>(list.Size() > 0 ? list.Size() : 0));
    for (int i = 1; i <= list.Size(); ++i) Text(list[i]);
  }
  // Ends the record; an error reaches the kernel at once.
  void End(bool now) {
    writer.EndRecord();
    if (now) writer.Flush();
    else writer.Tick();
  }
  void Texts(char tag, std::initializer_list<const QelUnicodeString*> texts, bool now) {
    writer.Raw(tag);
    for (const QelUnicodeString* text : texts) Text(*text);
    End(now);
  }
  // The records of errors (of document, when given, else global ones).
  void Errors(char tag, const QelUnicodeString* document, const QelOmxArray<ObjectExecutionDetails*>& errors) {
    for (int k = 1; k <= errors.Size(); ++k) {
      if (!errors[k]) continue;
      QelUnicodeString code, description, details;
      errors[k]->getCode(code);
      errors[k]->getDescription(description);
      errors[k]->getDetails(details);
      if (document) Texts(tag, {document, &code, &description, &details}, false);
      else Texts(tag, {&code, &description, &details}, false);
    }
  }
  void Document(char tag, const QelUnicodeString& name, const QelUnicodeString& status, const QelUnicodeString& mode,
                const QelListValQelUnicodeString& pointed, const QelListValQelUnicodeString& pointing) {
    writer.Raw(tag);
    Text(name);
    Text(status);
    Text(mode);
    List(pointed);
    List(pointing);
  }
};

#endif
