// JSON text written as it is made, through RapidJSON's pretty writer.
#include "QelOmxJsonWriter.h"

#include <new>

#include "QelBatchTrace.h"
#include "QelOmxJsonInternal.h"
#include "QelRapidJson.h"
#include "QelStatus.h"

namespace qel_internal {

namespace {

// Pieces handed to an output: large enough that the output's own calls cost
// nothing, small enough that nothing like the whole text is ever held.
constexpr std::size_t kPiece = 256 * 1024;

using Buffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, JsonHeap>;
using Writer = rapidjson::PrettyWriter<Buffer, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonHeap>;

rapidjson::SizeType Size32(std::size_t size) {
  if (size > 0xFFFFFFFFu) throw std::bad_alloc();  // RapidJSON counts in 32 bits
  return static_cast<rapidjson::SizeType>(size);
}

}  // namespace

struct JsonTextWriter::Impl {
  explicit Impl(QelOmxJsonOutput* out) : buffer(&heap), writer(buffer, &heap), output(out) {
    writer.SetIndent(' ', 2);
  }

  // Runs one event; the first failure stops every later one.
  template <class Event>
  void Do(Event&& event) noexcept {
    if (failed) return;
    try {
      if (!event()) {
        failed = true;
        return;
      }
      if (output && buffer.GetSize() >= kPiece) Hand();
    } catch (...) {
      failed = true;
      TRACE_ERROR("JsonTextWriter <not enough memory>");
    }
  }

  // Gives the text written so far to the output and forgets it.
  void Hand() {
    bool accepted = false;
    try {
      accepted = output->Write(buffer.GetString(), buffer.GetSize());
    } catch (...) {
      accepted = false;  // the caller's output: a refusal like any other
    }
    buffer.Clear();
    if (!accepted) failed = true;
  }

  JsonHeap heap;
  Buffer buffer;
  Writer writer;
  QelOmxJsonOutput* output;
  bool failed = false;
  bool finished = false;
  const char* text = nullptr;  // the whole text, kept in memory, once finished
};

JsonTextWriter::JsonTextWriter() noexcept : _impl(new (std::nothrow) Impl(nullptr)) {}

JsonTextWriter::JsonTextWriter(QelOmxJsonOutput& output) noexcept : _impl(new (std::nothrow) Impl(&output)) {}

JsonTextWriter::~JsonTextWriter() = default;

void JsonTextWriter::StartObject() noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.StartObject(); });
}

void JsonTextWriter::EndObject() noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.EndObject(); });
}

void JsonTextWriter::StartArray() noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.StartArray(); });
}

void JsonTextWriter::EndArray() noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.EndArray(); });
}

void JsonTextWriter::Key(const char* utf8, std::size_t size) noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.Key(size ? utf8 : "", Size32(size)); });
}

void JsonTextWriter::String(const char* utf8, std::size_t size) noexcept {
  if (_impl) _impl->Do([&] { return _impl->writer.String(size ? utf8 : "", Size32(size)); });
}

void JsonTextWriter::Member(std::string_view key, std::string_view utf8) noexcept {
  if (_impl) {
    _impl->Do([&] {
      return _impl->writer.Key(key.empty() ? "" : key.data(), Size32(key.size())) &&
             _impl->writer.String(utf8.empty() ? "" : utf8.data(), Size32(utf8.size()));
    });
  }
}

bool JsonTextWriter::Failed() const noexcept { return !_impl || _impl->failed; }

long JsonTextWriter::Finish() noexcept {
  if (!_impl) return QEL_E_FAIL;
  Impl& impl = *_impl;
  if (!impl.failed && !impl.finished) {
    impl.finished = true;
    try {
      if (!impl.output) impl.text = impl.buffer.GetString();  // terminated: may grow the buffer
      else if (impl.buffer.GetSize() > 0) impl.Hand();
    } catch (...) {
      impl.failed = true;
      TRACE_ERROR("JsonTextWriter <not enough memory>");
    }
  }
  return impl.failed ? QEL_E_FAIL : QEL_S_OK;
}

std::string_view JsonTextWriter::Text() const noexcept {
  if (!_impl || _impl->failed || !_impl->text) return {};
  return std::string_view(_impl->text, _impl->buffer.GetSize());
}

}  // namespace qel_internal
