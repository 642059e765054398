// SPDX-License-Identifier: MIT
// Bad input: a clear 4xx error and nothing changed.
#include <gtest/gtest.h>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

// One row of the table below. The text in what serves as the failure message and, reshaped, as the
// test's name.
struct BadInput {
  const char* what;
  std::string path;
  // Raw text and not a json value, so that bodies which do not parse can be sent too.
  std::string body;
  int status;
  std::string error;  // the exact error text, or empty to accept any text
};

// GoogleTest finds this through the type's namespace and prints the short description instead of a
// dump of the struct, whose bodies can be over a thousand characters long.
void PrintTo(const BadInput& b, std::ostream* os) {
  *os << b.what;
}

const std::string kMethods = "/datasnap/rest/TServerMethods1/";
const std::string kApply = "/datasnap/provider/DataSetProvider1/apply";

// Builds an otherwise well-formed insert with one more field. The value is pasted in unquoted, so
// a text must bring its own quotes: "\"15/03/2024\"" arrives as a JSON text, while 1e999 arrives
// as a bare number, which a json object could not hold.
std::string applyWith(const std::string& field, const std::string& rawValue) {
  return R"({"params":{"COMID":7,"KARVENID":-1},"maxErrors":0,"delta":[{"op":"insert","new":{"COMID":7,")" +
         field + R"(":)" + rawValue + "}}]}";
}

// Lengths lie one past their limit: 51 for 50, 101 for 100, 129 for 128 and 1001 for 1000. The
// integer 4294967303 is 2^32 + 7, which would turn into 7 if it were cut to 32 bits instead of
// refused. The date 2023-02-29 has the right form but names no day, as 2023 is not a leap year.
std::vector<BadInput> badInputs() {
  // The messages are compared word for word, so a changed text in the server has to be changed
  // here as well. Each row should break a single rule; with two broken, the expected message would
  // depend on which check runs first.
  return {
      {"method body not JSON", kMethods + "AddItem", "[7, 'x']", 400, "The request body is not JSON"},
      {"method body empty", kMethods + "GetVer", "", 400, "The request body is not JSON"},
      {"inputs not an array", kMethods + "IsOk", R"({"QorID":1001})", 400,
       "The inputs of IsOk must be a JSON array"},
      {"too many inputs", kMethods + "GetVer", "[1]", 400, "GetVer takes 0 inputs, 1 given"},
      {"too few inputs", kMethods + "IsOk", "[1001]", 400, "IsOk takes 2 inputs, 1 given"},
      {"integer input as text", kMethods + "AddItem", R"(["7","x"])", 400,
       "Value of field 'OrgID' must be an integer"},
      {"integer input as fraction", kMethods + "AddItem", R"([7.5,"x"])", 400,
       "Value of field 'OrgID' must be an integer"},
      {"integer input out of range", kMethods + "AddItem", R"([4294967303,"x"])", 400,
       "Value of field 'OrgID' is out of the integer range"},
      {"text input as number", kMethods + "AddItem", "[7, 5]", 400, "Value of field 'Name' must be a text"},
      {"empty input", kMethods + "AddItem", "[7, null]", 400, "Input 'Name' must not be empty"},
      {"password longer than 50", kMethods + "IsOk", "[1001,\"" + std::string(51, 'p') + "\"]", 400,
       "Value of field 'Pass' is longer than 50 characters"},
      {"item name longer than 1000", kMethods + "AddItem", "[7,\"" + std::string(1001, 'n') + "\"]", 400,
       "Value of field 'Name' is longer than 1000 characters"},
      {"producer name longer than 100", kMethods + "AddProd", "[7,\"" + std::string(101, 'n') + "\"]", 400,
       "Value of field 'Name' is longer than 100 characters"},
      {"importer address longer than 128", kMethods + "AddImp",
       "[7,\"n\",400,\"" + std::string(129, 'a') + "\"]", 400,
       "Value of field 'Address' is longer than 128 characters"},
      {"blank item name", kMethods + "AddItem", "[7,\" \\t \"]", 400, "The item's name is empty"},
      {"unknown method", kMethods + "DropTables", "[]", 404, "Unknown server method 'DropTables'"},
      {"unknown provider open", "/datasnap/provider/Secrets/open", "{}", 404, "Unknown provider 'Secrets'"},
      {"unknown provider apply", "/datasnap/provider/Secrets/apply", "{}", 404, "Unknown provider 'Secrets'"},
      {"unknown address", "/datasnap/other", "{}", 404, "Unknown address"},
      {"open body not JSON", "/datasnap/provider/CountryPR/open", "params", 400,
       "The request body is not JSON"},
      {"open body an array", "/datasnap/provider/CountryPR/open", "[]", 400,
       "The body must be a JSON object"},
      {"parameter as text", "/datasnap/provider/ItemsPR/open", R"({"params":{"OrgID":"7"}})", 400,
       "Value of field 'OrgID' must be an integer"},
      {"parameter empty", "/datasnap/provider/ItemsPR/open", R"({"params":{"OrgID":null}})", 400,
       "Parameter 'OrgID' must not be empty"},
      {"unknown parameter", "/datasnap/provider/ItemsPR/open", R"({"params":{"OrgID":7,"Limit":5}})", 400,
       "Provider ItemsPR has no parameter 'Limit'"},
      {"parameter of a shared list", "/datasnap/provider/CountryPR/open", R"({"params":{"OrgID":7}})", 400,
       "Provider CountryPR takes no parameters"},
      {"certificate without KARVENID", "/datasnap/provider/DataSetProvider1/open",
       R"({"params":{"COMID":7}})", 400, "Provider DataSetProvider1 needs the parameter 'KARVENID'"},
      {"apply body not JSON", kApply, "{delta:[]}", 400, "The request body is not JSON"},
      {"apply without delta", kApply, R"({"params":{"COMID":7}})", 400, "\"delta\" must be an array"},
      {"apply unknown change", kApply, R"({"delta":[{"op":"upsert","new":{}}]})", 400,
       "Unknown change \"upsert\""},
      {"apply unknown field", kApply, applyWith("PASSWORD", "1"), 400, "Field 'PASSWORD' not found"},
      {"text longer than its column", kApply, applyWith("BILLSERIAL", "\"" + std::string(129, 'B') + "\""),
       400, "Value of field 'BILLSERIAL' is longer than 128 characters"},
      // JSON cannot carry an infinity; a number beyond the double range does not parse.
      {"number beyond the double range", kApply, applyWith("TOTALAMOUNT_1", "1e999"), 400,
       "The request body is not JSON"},
      {"number as text", kApply, applyWith("TOTALAMOUNT_1", "\"12\""), 400,
       "Value of field 'TOTALAMOUNT_1' must be a number"},
      {"date that is no day", kApply, applyWith("BILLDATE", "\"2023-02-29\""), 400,
       "Value of field 'BILLDATE' is not a date (YYYY-MM-DD)"},
      {"date in another format", kApply, applyWith("BILLDATE", "\"15/03/2024\""), 400,
       "Value of field 'BILLDATE' is not a date (YYYY-MM-DD)"},
      {"date and time without time", kApply, applyWith("INSERTDATE", "\"2024-03-15\""), 400,
       "Value of field 'INSERTDATE' is not a date and time (YYYY-MM-DDTHH:MM:SS)"},
      {"modify without key", kApply, R"({"delta":[{"op":"modify","old":{"COMID":7},"new":{"STATUS":1}}]})",
       400, "A changed or deleted certificate needs its original KARVENID"},
      {"maxErrors not an integer", kApply, R"({"maxErrors":"0","delta":[]})", 400,
       "\"maxErrors\" must be an integer"},
  };
}

// Takes the server and the clients from ChamberTest and adds just the parameter.
// WithParamInterface is used because TestWithParam would bring in a second Test base class.
class BadInputTest : public ChamberTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputTest, IsRefusedWithAClearErrorAndChangesNothing) {
  const auto& b = GetParam();
  // Read with the same session and parameters before and after the request, so the two bodies can
  // be compared as they are.
  const auto listsBefore = demo->open("ItemsPR", {{"OrgID", kDemoId}}).body;
  const auto certsBefore = demo->open("CertListPR", {{"OrgID", kDemoId}}).body;
  // Sent by a logged-in client, so the request gets past the session check and is refused for its
  // own fault.
  const auto a = demo->post(b.path, b.body);
  EXPECT_EQ(a.status, b.status) << a.body;
  // Must be fatal, because at() on a body that is not an object would throw instead of giving a
  // readable failure.
  ASSERT_TRUE(a.body.is_object()) << a.body;
  if (b.error.empty()) {
    EXPECT_TRUE(a.body.at("error").is_string());
  } else {
    EXPECT_EQ(a.body.at("error"), b.error);
  }
  EXPECT_EQ(demo->open("ItemsPR", {{"OrgID", kDemoId}}).body, listsBefore);
  EXPECT_EQ(demo->open("CertListPR", {{"OrgID", kDemoId}}).body, certsBefore);
}

// GoogleTest accepts letters, digits and underscores in these names and needs them to be unique.
// "unknown provider open" becomes unknown_provider_open, so two descriptions that differ in
// punctuation alone would clash.
INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, ::testing::ValuesIn(badInputs()), [](const auto& info) {
  std::string name = info.param.what;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // have.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

TEST_F(ChamberTest, ABodyOverTheSizeLimitIsRefused) {
  // The text alone is 1048577 characters, one more than 1024 * 1024, and the brackets, the number
  // and the quotes add six.
  const std::string big = "[7,\"" + std::string(1024 * 1024 + 1, 'x') + "\"]";
  const auto a = demo->post(kMethods + "AddItem", big);
  // The name is also far beyond its 1000 characters, which would give 400. Getting 413 shows that
  // the size of the body is checked before its inputs.
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body.at("error"), "The request body is larger than 1048576 bytes");
}

}  // namespace
}  // namespace chambertest
