// SPDX-License-Identifier: MIT
// The wire format from both sides: what the client encodes the server decodes to the same thing, and the
// other way round; bad bodies are refused with a clear text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "platform/remote/Wire.h"

namespace {

using namespace platform::remote::wire;
using platform::data::Date;
using platform::data::DateTime;

// Encodes values, provider answers, parameters, apply requests and apply results, compares several
// of them with exact JSON text, and decodes them again. A body passes through roundTrip where the
// decoder should see what a peer would parse from text, not the tree the encoder built in memory.
// Refusals are tables of bad input with the full WireError text, run by expectRefused for whole
// bodies and by the WireBadValues suite for single values. sampleData serves twice: as the answer
// to send, and as the field layout that gives apply requests their types.
json roundTrip(const json& j) {
  return json::parse(j.dump());
}

/// A body and the text its refusal must carry.
struct BadBody {
  // Must itself be valid JSON: it is parsed before the decoder sees it, and a parse error is not a
  // WireError, so it would escape the catch in expectRefused.
  const char* body;
  const char* error;
};

// Runs decode on each parsed body and passes only if it throws a WireError with exactly the given
// text. An exception of another type leaves the loop and ends the test, so the cases after it are
// not run.
template <class Decode>
void expectRefused(const std::vector<BadBody>& cases, Decode decode) {
  for (const BadBody& c : cases) {
    try {
      decode(json::parse(c.body));
      // Records the failure without leaving the function, so the rest of the table is still
      // checked.
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const WireError& e) {
      // Compares characters, not pointers, and the whole text: rewording a message on the
      // decoder's side means changing the tables here as well.
      EXPECT_STREQ(e.what(), c.error) << c.body;
    }
  }
}

// The literals are spelled out in full, so a change to the shared prefix or to the order of the
// path's parts fails here. Method, provider and health paths each have their own shape.
TEST(WirePaths, FollowTheContext) {
  EXPECT_EQ(methodPath("IsOk"), "/datasnap/rest/TServerMethods1/IsOk");
  EXPECT_EQ(providerOpenPath("CountryPR"), "/datasnap/provider/CountryPR/open");
  EXPECT_EQ(providerApplyPath("DataSetProvider1"), "/datasnap/provider/DataSetProvider1/apply");
  EXPECT_EQ(healthPath(), "/datasnap/health");
}

// ---------------------------------------------------------------- values

struct ValueCase {
  // Becomes the suffix of the generated test's name, so it must be unique within the table and
  // hold only letters, digits or underscores.
  const char* name;
  FieldType type;
  // The alternative held counts as well as the number: a whole Number is written as 42.0 here so
  // that it is stored as a double and not as an integer.
  Value value;
  const char* json;  ///< the exact text on the wire
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ValueCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.name;
}

class WireValues : public ::testing::TestWithParam<ValueCase> {};

// Each direction is checked against the literal on its own. Decoding starts from c.json and not
// from the encoder's result, so a mistake made alike on both sides cannot cancel out. The size
// passed is 0 even for the text cases, which therefore also shows that 0 sets no length limit.
TEST_P(WireValues, EncodeToTheDocumentedTextAndDecodeToTheSameValue) {
  const ValueCase& c = GetParam();
  const json encoded = encodeValue(c.value);
  EXPECT_EQ(encoded.dump(), c.json);
  EXPECT_EQ(decodeValue(json::parse(c.json), c.type, 0, "F"), c.value);
}

// The rows sit at the edges of each type. 0.1 must come out as the shortest text that reads back
// to the same double, and 42.0 keeps its fraction, which marks it as a floating number. The year 1
// is padded to 0001. In the Arabic text the quotes and the line break are escaped while the
// letters go out as they are.
INSTANTIATE_TEST_SUITE_P(
    Table, WireValues,
    ::testing::Values(
        ValueCase{"Null", FieldType::Integer, std::monostate{}, "null"},
        ValueCase{"IntegerMax", FieldType::Integer, std::numeric_limits<std::int32_t>::max(), "2147483647"},
        ValueCase{"IntegerMin", FieldType::Integer, std::numeric_limits<std::int32_t>::min(), "-2147483648"},
        ValueCase{"NumberTenth", FieldType::Number, 0.1, "0.1"},
        ValueCase{"NumberShortestRoundTrip", FieldType::Number, 1234.5678901234567, "1234.5678901234567"},
        ValueCase{"NumberLargest", FieldType::Number, std::numeric_limits<double>::max(),
                  "1.7976931348623157e+308"},
        ValueCase{"NumberSmallest", FieldType::Number, std::numeric_limits<double>::denorm_min(), "5e-324"},
        ValueCase{"NumberWhole", FieldType::Number, 42.0, "42.0"},
        ValueCase{"Text", FieldType::Text, std::string("شركة \"النور\"\n"), "\"شركة \\\"النور\\\"\\n\""},
        ValueCase{"Text8", FieldType::Text8, std::string("AE"), "\"AE\""},
        ValueCase{"Date", FieldType::Date, Date{2024, 2, 29}, "\"2024-02-29\""},
        ValueCase{"DateFirst", FieldType::Date, Date{1, 1, 1}, "\"0001-01-01\""},
        ValueCase{"DateTime", FieldType::DateTime, DateTime{{2023, 12, 31}, 23, 59, 59},
                  "\"2023-12-31T23:59:59\""}),
    [](const auto& info) { return std::string(info.param.name); });

// json(7) holds an integer, yet the result must equal Value(7.0). Variants holding different
// alternatives are unequal, so the decoder has to convert to double; returning the integer 7 would
// fail.
TEST(WireValue, AnIntegerOnTheWireIsAcceptedForANumberField) {
  EXPECT_EQ(decodeValue(json(7), FieldType::Number, 0, "F"), Value(7.0));
}

// Covers NaN and both infinities on each side, so neither the encoder nor the decoder can rely on
// the other to stop them.
TEST(WireValue, NumbersThatAreNotFiniteAreNeverSent) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(encodeValue(v), WireError) << v;
    // The json is built directly from the double because JSON text has no form for these values.
    // Dumping it first would turn the number into null, and the decoder would then see an empty
    // value instead.
    EXPECT_THROW(decodeValue(json(v), FieldType::Number, 0, "F"), WireError) << v;
  }
}

struct BadValueCase {
  const char* name;
  FieldType type;
  // The field's size handed to the decoder, counted in characters; the rows that are not about
  // length pass 0.
  int size;
  const char* json;
  const char* error;
};

void PrintTo(const BadValueCase& c, std::ostream* os) {
  *os << c.name;
}

class WireBadValues : public ::testing::TestWithParam<BadValueCase> {};

// The field name AMOUNT is passed in and stands in each expected text, so a message that lost the
// name or took it from elsewhere would fail. Only WireError is caught; another exception type
// fails the case too.
TEST_P(WireBadValues, AreRefusedWithTheFieldsName) {
  const BadValueCase& c = GetParam();
  try {
    decodeValue(json::parse(c.json), c.type, c.size, "AMOUNT");
    FAIL() << "accepted " << c.json;
  } catch (const WireError& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
}

// These texts are shared by several rows below. They hold the name AMOUNT, so they fit only the
// decodeValue call above.
constexpr const char* kNotInteger = "Value of field 'AMOUNT' must be an integer";
constexpr const char* kIntegerRange = "Value of field 'AMOUNT' is out of the integer range";
constexpr const char* kNotDate = "Value of field 'AMOUNT' is not a date (YYYY-MM-DD)";
constexpr const char* kNotDateTime = "Value of field 'AMOUNT' is not a date and time (YYYY-MM-DDTHH:MM:SS)";

// The range rows lie one step outside 32 bits on either side. 18446744073709551615 is the largest
// unsigned 64-bit number: cast to a signed type it would become -1 and slip through as valid. The
// date rows demand the exact shape: 2024-1-01 lacks a digit, and +1 as an hour has the right width
// and would satisfy a lenient number parser, but is not two digits.
INSTANTIATE_TEST_SUITE_P(
    Table, WireBadValues,
    ::testing::Values(
        BadValueCase{"IntegerAboveRange", FieldType::Integer, 0, "2147483648", kIntegerRange},
        BadValueCase{"IntegerBelowRange", FieldType::Integer, 0, "-2147483649", kIntegerRange},
        BadValueCase{"IntegerHuge", FieldType::Integer, 0, "18446744073709551615", kIntegerRange},
        BadValueCase{"IntegerWithFraction", FieldType::Integer, 0, "1.5", kNotInteger},
        BadValueCase{"IntegerAsText", FieldType::Integer, 0, "\"5\"", kNotInteger},
        BadValueCase{"IntegerAsBool", FieldType::Integer, 0, "true", kNotInteger},
        BadValueCase{"NumberAsText", FieldType::Number, 0, "\"1.5\"",
                     "Value of field 'AMOUNT' must be a number"},
        BadValueCase{"TextAsNumber", FieldType::Text, 0, "12", "Value of field 'AMOUNT' must be a text"},
        BadValueCase{"TextOverSizeInCharacters", FieldType::Text, 2, "\"عمان\"",
                     "Value of field 'AMOUNT' is longer than 2 characters"},
        BadValueCase{"Text8OverSize", FieldType::Text8, 2, "\"ABC\"",
                     "Value of field 'AMOUNT' is longer than 2 characters"},
        BadValueCase{"DateNotALeapDay", FieldType::Date, 0, "\"2023-02-29\"", kNotDate},
        BadValueCase{"DateMonth13", FieldType::Date, 0, "\"2024-13-01\"", kNotDate},
        BadValueCase{"DateShortMonth", FieldType::Date, 0, "\"2024-1-01\"", kNotDate},
        BadValueCase{"DateYearZero", FieldType::Date, 0, "\"0000-01-01\"", kNotDate},
        BadValueCase{"DateWithTime", FieldType::Date, 0, "\"2024-01-01T00:00:00\"", kNotDate},
        BadValueCase{"DateAsNumber", FieldType::Date, 0, "20240101", kNotDate},
        BadValueCase{"DateTimeWithSpace", FieldType::DateTime, 0, "\"2024-01-01 10:00:00\"", kNotDateTime},
        BadValueCase{"DateTimeHour24", FieldType::DateTime, 0, "\"2024-01-01T24:00:00\"", kNotDateTime},
        BadValueCase{"DateTimeSignedDigits", FieldType::DateTime, 0, "\"2024-01-01T+1:00:00\"",
                     kNotDateTime}),
    [](const auto& info) { return std::string(info.param.name); });

// The word has four letters but takes eight bytes in UTF-8, so with a size of 4 a decoder that
// counted bytes would refuse it.
TEST(WireValue, TextAtItsSizeCountsCharactersNotBytes) {
  EXPECT_EQ(decodeValue(json("عمان"), FieldType::Text, 4, "F"), Value(std::string("عمان")));
}

// ---------------------------------------------------------------- provider open

ProviderData sampleData() {
  // Each row lists its values in the order of the fields above it. The second row leaves four of
  // the six fields null, so nulls are carried for Text8, Number, Date and DateTime fields.
  return {
      {{"ImporterID", FieldType::Integer, 0},
       {"CountryCode", FieldType::Text8, 6},
       {"Description", FieldType::Text, 100},
       {"Weight", FieldType::Number, 0},
       {"Since", FieldType::Date, 0},
       {"CreationDate", FieldType::DateTime, 0}},
      {{1, std::string("JO"), std::string("مستورد"), 2.5, Date{2024, 1, 2}, DateTime{{2024, 1, 2}, 3, 4, 5}},
       {2, std::monostate{}, std::string("Importer"), std::monostate{}, std::monostate{}, std::monostate{}}}};
}

// Compares fields and rows after a trip through text, then pins the exact text of two small
// answers, since a round trip alone would not notice a renamed key.
TEST(WireProviderData, TheServersAnswerDecodesToTheSameFieldsAndRows) {
  const ProviderData data = sampleData();
  const ProviderData decoded = decodeProviderData(roundTrip(encodeProviderData(data)));
  EXPECT_EQ(decoded.fields, data.fields);
  EXPECT_EQ(decoded.rows, data.rows);
  // Keys come out in alphabetical order because the json object is a sorted map, hence name, size,
  // type. readOnly is left out when it is false, and size is written even when it is 0.
  EXPECT_EQ(encodeProviderData({{{"CountryID", FieldType::Integer, 0}}, {{5}}}).dump(),
            R"({"fields":[{"name":"CountryID","size":0,"type":"integer"}],"rows":[[5]]})");
  // A field the server keeps for itself says so, and the flag survives the trip.
  const ProviderData reason{{{"REASON", FieldType::Text, 500, true}}, {{std::string("late")}}};
  EXPECT_EQ(encodeProviderData(reason).dump(),
            R"({"fields":[{"name":"REASON","readOnly":true,"size":500,"type":"text"}],"rows":[["late"]]})");
  EXPECT_EQ(decodeProviderData(roundTrip(encodeProviderData(reason))).fields, reason.fields);
}

// The checks go from the outside in: the body's two keys, their kinds, each field's description,
// then the rows against those fields. The size 4294967296 is 2 to the power 32, which cut down to
// 32 bits would read as 0, so the range has to be checked before narrowing. The last row shows
// that a bad cell is reported under the name of its own column.
TEST(WireProviderData, BadAnswersAreRefused) {
  expectRefused({{R"([])", "A provider answer needs \"fields\" and \"rows\""},
                 {R"({"fields":[]})", "A provider answer needs \"fields\" and \"rows\""},
                 {R"({"fields":{},"rows":[]})", "\"fields\" must be an array"},
                 {R"({"fields":[{"name":"A"}],"rows":[]})", "A field needs a name and a type"},
                 {R"({"fields":[{"name":"A","type":"blob"}],"rows":[]})", "Unknown field type 'blob'"},
                 {R"({"fields":[{"name":"A","type":"text","size":-1}],"rows":[]})",
                  "A field's size must not be negative"},
                 {R"({"fields":[{"name":"A","type":"text","size":4294967296}],"rows":[]})",
                  "A field's size is out of range"},
                 {R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1,2]]})",
                  "A row must hold one value for each field"},
                 {R"({"fields":[{"name":"A","type":"integer"}],"rows":[["x"]]})",
                  "Value of field 'A' must be an integer"}},
                [](const json& body) { decodeProviderData(body); });
}

// ---------------------------------------------------------------- parameters

TEST(WireParams, RoundTripAndRefuseWhatIsNotAnInteger) {
  // OrgID is listed first but KARVENID comes first in the text, as object keys are written in
  // sorted order.
  const Params params{{"OrgID", 5}, {"KARVENID", -1}};
  EXPECT_EQ(encodeParams(params).dump(), R"({"KARVENID":-1,"OrgID":5})");
  // encodeParams gives only the inner object, while decodeParams expects the whole body and looks
  // up the "params" key itself; hence the wrapping.
  EXPECT_EQ(decodeParams(json{{"params", encodeParams(params)}}), params);
  // A body without "params" and one with an empty object both mean no parameters and are not
  // errors.
  EXPECT_TRUE(decodeParams(json::object()).empty());
  EXPECT_TRUE(decodeParams(json::parse(R"({"params":{}})")).empty());
  // A null is refused with a message of its own, although null is a valid field value elsewhere.
  // Text and out-of-range numbers get the same wording as field values, with the parameter's name
  // in the field's place.
  expectRefused(
      {{R"([1])", "The body must be a JSON object"},
       {R"({"params":[5]})", "\"params\" must be an object"},
       {R"({"params":{"OrgID":null}})", "Parameter 'OrgID' must not be empty"},
       {R"({"params":{"OrgID":"5"}})", "Value of field 'OrgID' must be an integer"},
       {R"({"params":{"OrgID":5000000000}})", "Value of field 'OrgID' is out of the integer range"}},
      [](const json& body) { decodeParams(body); });
}

// ---------------------------------------------------------------- apply

TEST(WireApply, TheClientsRequestDecodesOnTheServerToTheSameChanges) {
  // The request's JSON carries no types, so the decoder needs the field layout: "2024-03-01"
  // becomes a Date only because Since is declared as one.
  const ProviderData layout = sampleData();
  ApplyRequest request;
  request.params = {{"COMID", 5}};
  request.maxErrors = 0;
  // A change is its kind, then the old values, then the new ones. An insert has no old values and
  // a delete no new ones. The null old value of CreationDate must come back as a null entry;
  // dropping it would leave the sorted lists unequal.
  request.delta = {
      {ChangeKind::Insert, {}, {{"ImporterID", 0}, {"Description", std::string("جديد")}, {"Weight", 0.5}}},
      {ChangeKind::Modify,
       {{"ImporterID", 1}, {"Since", Date{2024, 1, 2}}, {"CreationDate", std::monostate{}}},
       {{"Since", Date{2024, 3, 1}}}},
      {ChangeKind::Delete, {{"ImporterID", 2}, {"CountryCode", std::string("OM")}}, {}},
  };
  const ApplyRequest decoded = decodeApplyRequest(roundTrip(encodeApplyRequest(request)), layout.fields);
  EXPECT_EQ(decoded.params, request.params);
  EXPECT_EQ(decoded.maxErrors, 0);
  // Stops the test on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(decoded.delta.size(), request.delta.size());
  for (std::size_t i = 0; i < decoded.delta.size(); ++i) {
    EXPECT_EQ(decoded.delta[i].kind, request.delta[i].kind) << i;
    // Objects come back ordered by name; compare as sets of name and value.
    auto sorted = [](std::vector<FieldValue> v) {
      // The modify's old values go out as ImporterID, Since, CreationDate and return as
      // CreationDate, ImporterID, Since. The vector is taken by value, so sorting leaves the
      // originals as they were.
      std::ranges::sort(v, {}, &FieldValue::name);
      return v;
    };
    EXPECT_EQ(sorted(decoded.delta[i].oldValues), sorted(request.delta[i].oldValues)) << i;
    EXPECT_EQ(sorted(decoded.delta[i].newValues), sorted(request.delta[i].newValues)) << i;
  }
  // A delete is written without a "new" key instead of with an empty object, whereas empty params
  // are still written. The negative maxErrors passes through unchanged.
  EXPECT_EQ(encodeApplyRequest({{}, -1, {{ChangeKind::Delete, {{"ImporterID", 2}}, {}}}}).dump(),
            R"({"delta":[{"old":{"ImporterID":2},"op":"delete"}],"maxErrors":-1,"params":{}})");
}

// Each kind of change demands its own part: "old" for a modify, "new" for an insert. The values
// inside go through the field checks, so the seven characters of 1234567 exceed CountryCode's size
// of 6, and 30 February is refused. 4294967296 would turn into 0 if maxErrors were narrowed to 32
// bits unchecked.
TEST(WireApply, BadRequestsAreRefused) {
  const auto fields = sampleData().fields;
  expectRefused(
      {{R"({"maxErrors":0})", "\"delta\" must be an array"},
       {R"({"maxErrors":"0","delta":[]})", "\"maxErrors\" must be an integer"},
       {R"({"maxErrors":4294967296,"delta":[]})", "\"maxErrors\" is out of range"},
       {R"({"delta":[{"new":{}}]})", "Each change needs an \"op\""},
       {R"({"delta":[{"op":"upsert","new":{}}]})", "Unknown change \"upsert\""},
       {R"({"delta":[{"op":"modify","new":{}}]})", "A modify needs \"old\""},
       {R"({"delta":[{"op":"insert"}]})", "An insert needs \"new\""},
       {R"({"delta":[{"op":"insert","new":[]}]})", "\"new\" must be an object"},
       {R"({"delta":[{"op":"insert","new":{"Nope":1}}]})", "Field 'Nope' not found"},
       {R"({"delta":[{"op":"delete","old":{"ImporterID":1.5}}]})",
        "Value of field 'ImporterID' must be an integer"},
       {R"({"delta":[{"op":"insert","new":{"CountryCode":"1234567"}}]})",
        "Value of field 'CountryCode' is longer than 6 characters"},
       {R"({"delta":[{"op":"insert","new":{"Since":"2024-02-30"}}]})",
        "Value of field 'Since' is not a date (YYYY-MM-DD)"},
       {R"({"delta":[{"op":"insert","new":{"Weight":"NaN"}}]})", "Value of field 'Weight' must be a number"}},
      [&](const json& body) { decodeApplyRequest(body, fields); });
}

// The largest double is about 1.8e308, so the parser itself throws on 1e400. The type expected is
// the json library's exception, not WireError, because no decoder has run yet.
TEST(WireApply, ANumberTooLargeForADoubleNeverReachesTheDecoder) {
  EXPECT_THROW(json::parse(R"({"delta":[{"op":"insert","new":{"Weight":1e400}}]})"), json::exception);
}

// The error's index 2 is unrelated to the count of 1: it must arrive as given and not be
// renumbered. An answer without errorCount is refused, and so is the index 1e3, which is a whole
// number but is parsed as a floating one.
TEST(WireApply, TheServersAnswerDecodesOnTheClient) {
  const ApplyResult result{1, {{2, "Record not found or changed by another user"}}};
  const ApplyResult decoded = decodeApplyResult(roundTrip(encodeApplyResult(result)));
  EXPECT_EQ(decoded.errorCount, 1);
  ASSERT_EQ(decoded.errors.size(), 1u);
  EXPECT_EQ(decoded.errors[0].index, 2);
  EXPECT_EQ(decoded.errors[0].error, "Record not found or changed by another user");
  EXPECT_EQ(encodeApplyResult({0, {}}).dump(), R"({"errorCount":0,"errors":[]})");
  EXPECT_THROW(decodeApplyResult(json::parse(R"({"errors":[]})")), WireError);
  EXPECT_THROW(decodeApplyResult(json::parse(R"({"errorCount":1,"errors":[{"index":1e3,"error":"x"}]})")),
               WireError);
}

// Single quotes need no escaping in JSON, so the text appears in the body as it was passed.
TEST(WireErrorBody, CarriesTheText) {
  EXPECT_EQ(errorBody("Unknown method 'X'").dump(), R"({"error":"Unknown method 'X'"})");
}

}  // namespace
