// QelOmxJson.h: the platform's JSON values (objects, arrays, member names).
//
// A QelOmxJsonObject or QelOmxJsonArray is a JSON value that owns its memory:
// each holds its own allocator, so values are independent of one another.
// Members keep the order in which they were put. Copying (construction or
// assignment) copies the whole tree; moving hands it over in constant time.
//
// Putting a value into another one either copies it (const reference) or
// takes it (rvalue), which leaves the source empty. A take costs at most a
// small bounded copy: a small value is copied into the parent's memory (which
// keeps that memory in one run), a large one is handed over without copying.
// So large documents are built element by element in linear time:
//   QelOmxJsonArray docs;
//   for (...) {
//     QelOmxJsonObject doc;
//     doc.PutString("document", name);
//     docs.PutJsonObject(std::move(doc));   // taken: doc is empty again
//   }
//   QelOmxJsonObject root;
//   root.PutJsonArray("documents", std::move(docs));
//   QelUnicodeString text;
//   root.PrettyPrint(text);                 // indented by 2 spaces
//
// Output is always valid JSON: strings are valid UTF-8 by construction (the
// UTF-8 form of QelUnicodeString; invalid bytes in a narrow key became
// U+FFFD), and quotes, backslashes and control characters are escaped.
//
// Put adds a member without looking for an earlier one of the same name: the
// caller keeps names unique.
//
// Single-threaded, takes no lock (values used by different threads are
// independent). Nothing here throws: failures (memory exhaustion, or an
// output that refuses the text) are statuses, QEL_S_OK or QEL_E_FAIL. An
// object on which a Put failed for lack of memory is left empty (its member
// table could not grow); an array is left as it was.
#ifndef QEL_OMX_JSON_H
#define QEL_OMX_JSON_H

#include <cstddef>
#include <memory>
#include <string>

#include "QelPlatformExport.h"
#include "QelUnicodeString.h"

// The name of a member, kept as UTF-8.
class QEL_PLATFORM_API QelOmxKeyString {
 public:
  QelOmxKeyString() = default;
  // From a string; never fails (an unusable copy gives the empty name).
  QelOmxKeyString(const QelUnicodeString& key);  // NOLINT: implicit on purpose
  // From UTF-8 text, e.g. a literal; null gives the empty name, invalid
  // UTF-8 becomes U+FFFD.
  QelOmxKeyString(const char* key);  // NOLINT: implicit on purpose

  // The UTF-8 bytes of the name.
  const std::string& Utf8() const { return _utf8; }

 private:
  std::string _utf8;
};

// Receives printed JSON text (UTF-8 bytes), in order, possibly in pieces.
// PrettyPrint builds the whole text before the first Write, so a failure
// while building hands nothing over.
class QEL_PLATFORM_API QelOmxJsonOutput {
 public:
  virtual ~QelOmxJsonOutput();
  // Takes size bytes of the text; false stops the printing (PrettyPrint then
  // returns QEL_E_FAIL).
  virtual bool Write(const char* data, std::size_t size) = 0;
};

class QelOmxJsonArray;

class QEL_PLATFORM_API QelOmxJsonObject {
 public:
  // An empty object ({}); allocates nothing until the first Put.
  QelOmxJsonObject() noexcept;
  // Deep copy; left empty when memory runs out.
  QelOmxJsonObject(const QelOmxJsonObject& other);
  QelOmxJsonObject(QelOmxJsonObject&& other) noexcept;
  ~QelOmxJsonObject();
  // Deep copy; *this is unchanged when memory runs out.
  QelOmxJsonObject& operator=(const QelOmxJsonObject& other);
  QelOmxJsonObject& operator=(QelOmxJsonObject&& other) noexcept;

  // Adds the member key: text. Returns QEL_S_OK, or QEL_E_FAIL.
  long PutString(const QelOmxKeyString& key, const QelUnicodeString& text);
  // Adds the member key: a copy of array. Returns QEL_S_OK, or QEL_E_FAIL.
  long PutJsonArray(const QelOmxKeyString& key, const QelOmxJsonArray& array);
  // Adds the member key: array itself, which is left empty. Returns
  // QEL_S_OK, or QEL_E_FAIL (array then unchanged).
  long PutJsonArray(const QelOmxKeyString& key, QelOmxJsonArray&& array);
  // Adds the member key: a copy of object (*this allowed). QEL_S_OK or QEL_E_FAIL.
  long PutJsonObject(const QelOmxKeyString& key, const QelOmxJsonObject& object);
  // Adds the member key: object itself, which is left empty (*this is
  // copied instead). Returns QEL_S_OK, or QEL_E_FAIL (object then unchanged).
  long PutJsonObject(const QelOmxKeyString& key, QelOmxJsonObject&& object);

  // Number of members.
  int Length() const;
  // Removes every member.
  void RemoveAll() noexcept;

  // The JSON text, indented by 2 spaces, into out. Returns QEL_S_OK, or
  // QEL_E_FAIL with out emptied.
  long PrettyPrint(QelUnicodeString& out) const;
  // The same as UTF-8 bytes (what the text's narrow form holds).
  long PrettyPrint(std::string& out) const;
  // The same handed to output, without an intermediate copy. Returns
  // QEL_S_OK, or QEL_E_FAIL when memory runs out or output refuses the text.
  long PrettyPrint(QelOmxJsonOutput& output) const;

  struct Impl;

 private:
  friend class QelOmxJsonArray;
  std::unique_ptr<Impl> _impl;  // null: the empty object
};

class QEL_PLATFORM_API QelOmxJsonArray {
 public:
  // An empty array ([]); allocates nothing until the first Put.
  QelOmxJsonArray() noexcept;
  // Deep copy; left empty when memory runs out.
  QelOmxJsonArray(const QelOmxJsonArray& other);
  QelOmxJsonArray(QelOmxJsonArray&& other) noexcept;
  ~QelOmxJsonArray();
  // Deep copy; *this is unchanged when memory runs out.
  QelOmxJsonArray& operator=(const QelOmxJsonArray& other);
  QelOmxJsonArray& operator=(QelOmxJsonArray&& other) noexcept;

  // Appends a copy of object. Returns QEL_S_OK, or QEL_E_FAIL.
  long PutJsonObject(const QelOmxJsonObject& object);
  // Appends object itself, which is left empty. Returns QEL_S_OK, or
  // QEL_E_FAIL (object then unchanged).
  long PutJsonObject(QelOmxJsonObject&& object);
  // Appends a string element. Returns QEL_S_OK, or QEL_E_FAIL.
  long PutString(const QelUnicodeString& text);

  // Number of elements.
  int Length() const;
  // Removes every element.
  void RemoveAll() noexcept;

  // The JSON text, indented by 2 spaces, into out. Returns QEL_S_OK, or
  // QEL_E_FAIL with out emptied.
  long PrettyPrint(QelUnicodeString& out) const;
  long PrettyPrint(std::string& out) const;
  long PrettyPrint(QelOmxJsonOutput& output) const;

  struct Impl;

 private:
  friend class QelOmxJsonObject;
  std::unique_ptr<Impl> _impl;  // null: the empty array
};

#endif
