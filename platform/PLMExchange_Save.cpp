// Writing the tree: the prolog, the document, the file replaced in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "PLMExchange.h"
#include "PLMExchangeInternal.h"
#include "QelBatchTrace.h"
#include "QelDurableFile.h"
#include "QelPlatformInternal.h"
#include "QelXmlWriter.h"

namespace {

using qel_internal::XmlWriter;

// The declaration and the style-sheet instruction. The style-sheet path is
// escaped as an attribute value is: with ">" written as "&gt;", no text can
// end the instruction early.
std::string Prolog(const QelUnicodeString& styleSheet) {
  std::string prolog = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!styleSheet.IsEmpty()) {
    prolog += "<?xml-stylesheet type=\"text/xsl\" href=\"";
    std::string holder;
    const std::string& utf8 = styleSheet.Utf8();
    qel_internal::AppendEscapedXml(prolog, qel_internal::CleanXmlText(utf8.data(), utf8.size(), holder));
    prolog += "\"?>\n";
  }
  return prolog;
}

// The first node from n on, along its siblings, that has an element.
const PLMExchangeNode* Attached(const PLMExchangeNode* n) {
  while (n && n->IsDetached()) n = n->GetNextSibling();
  return n;
}

// The start tag without its end: the set attributes in
// PLMExchangeXmlAttribute order, each text as the node holds it.
void PutStartTag(XmlWriter& writer, const PLMExchangeNode* node) {
  const std::string_view element = plm_exchange_internal::kElementNames[PLMExchangeNodeImpl::KindOf(node)];
  writer.Put("<", 1);
  writer.Put(element);
  PLMExchangeText* const* texts = PLMExchangeNodeImpl::Texts(node);
  for (unsigned bits = PLMExchangeNodeImpl::AttributeBits(node); bits; bits &= bits - 1) {
    const std::string_view name = plm_exchange_internal::kAttributeNames[__builtin_ctz(bits)];
    writer.Put(" ", 1);
    writer.Put(name);
    writer.Put("=\"", 2);
    writer.PutEscaped((*texts++)->View());
    writer.Put("\"", 1);
  }
}

// True when everything reached the writer's sink. Detached nodes are left
// out with their subtrees; walked without recursion.
bool WriteDocument(const PLMExchangeNode* root, const std::string& prolog, XmlWriter& writer) {
  writer.Put(prolog);
  unsigned depth = 0;
  const PLMExchangeNode* node = root;
  while (node) {
    writer.Indent(depth);
    PutStartTag(writer, node);
    if (const PLMExchangeNode* child = Attached(node->GetFirstChild())) {
      writer.Put(">\n", 2);
      node = child;
      ++depth;
      continue;
    }
    writer.Put(" />\n", 4);
    for (;;) {
      if (node == root) {
        node = nullptr;
        break;
      }
      if (const PLMExchangeNode* next = Attached(node->GetNextSibling())) {
        node = next;
        break;
      }
      node = node->GetParent();
      --depth;
      const std::string_view element = plm_exchange_internal::kElementNames[PLMExchangeNodeImpl::KindOf(node)];
      writer.Indent(depth);
      writer.Put("</", 2);
      writer.Put(element);
      writer.Put(">\n", 2);
    }
  }
  return writer.Finish();
}

}  // namespace

int PLMExchangeExecution::SaveStreamAsFile(const QelUnicodeString& path, int format,
                                           const QelUnicodeString& styleSheet, int flag) {
  (void)format;
  (void)flag;
  try {
    const std::string prolog = Prolog(styleSheet);
    // A device, FIFO or folder in the report's place is refused, never
    // replaced (a report sent to /dev/null as root would replace the device).
    qel_internal::DurableFile file;
    int error = file.Open(path.Utf8());
    if (error != 0) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> cannot be written: %s", path.ConvertToChar(),
                  std::strerror(error));
      return -1;
    }
    XmlWriter writer(file);
    if (!WriteDocument(this, prolog, writer) && file.Error() == 0) error = ENOMEM;
    if (error == 0) error = file.Commit();
    if (error != 0) {
      TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile <%s> write failed: %s", path.ConvertToChar(),
                  std::strerror(error));
      return -1;
    }
    return 0;
  } catch (...) {
    TRACE_ERROR("PLMExchangeExecution:SaveStreamAsFile out of memory");
    return -1;
  }
}

QelUnicodeString PLMExchangeExecution::SaveToString(const QelUnicodeString& styleSheet) const {
  try {
    std::string text;
    XmlWriter writer(text);
    if (!WriteDocument(this, Prolog(styleSheet), writer)) return QelUnicodeString();
    return QelUnicodeString(text.data(), text.size());
  } catch (...) {
    return QelUnicodeString();
  }
}
