// JsonTestUtil.h: parsing and inspection of JSON reports in the tests.
#ifndef TIS_JSON_TEST_UTIL_H
#define TIS_JSON_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelListValQelUnicodeString.h"
#include "QelRapidJson.h"
#include "QelUnicodeString.h"
#include "TestUtil.h"

namespace tis_json_test {

// Parses text strictly (UTF-8 validated); the test fails when it is not JSON.
inline rapidjson::Document Parse(const std::string& text) {
  rapidjson::Document document;
  document.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  EXPECT_FALSE(document.HasParseError()) << "offset " << document.GetErrorOffset() << " in:\n" << text;
  return document;
}

inline std::vector<std::string> MemberNames(const rapidjson::Value& object) {
  std::vector<std::string> names;
  if (!object.IsObject()) return names;
  for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
    names.emplace_back(m->name.GetString(), m->name.GetStringLength());
  }
  return names;
}

inline std::string StringOf(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : std::string("<not a string>");
}

// The member's string value, or a marker when it is missing or not a string.
inline std::string Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return "<not an object>";
  auto m = object.FindMember(name);
  if (m == object.MemberEnd()) return "<missing>";
  return StringOf(m->value);
}

using tis_test::List;

using Names = std::vector<std::string>;

}  // namespace tis_json_test

#endif
