// SPDX-License-Identifier: MIT
#include "platform/remote/Wire.h"

#include <cmath>
#include <limits>

namespace platform::remote::wire {

namespace {

using platform::data::Date;
using platform::data::DateTime;

// Translates field definitions, rows, parameters, change lists and apply results to JSON and back,
// and builds the request paths. Rows and changes pass value by value through encodeValue and
// decodeValue. Decoding a value needs its field definition: decodeProviderData reads the
// definitions from the same body before the rows, while decodeApplyRequest gets them from its
// caller. Where a decoder refuses its input it throws WireError, so the caller receives no partly
// filled object. No state is kept between calls.
const char* kindName(ChangeKind kind) {
  switch (kind) {
    case ChangeKind::Insert:
      return "insert";
    case ChangeKind::Modify:
      return "modify";
    case ChangeKind::Delete:
      return "delete";
  }
  // Reached only for a kind outside the three cases; decodeApplyRequest refuses "?" as an unknown
  // change.
  return "?";
}

json encodeFieldValues(const std::vector<FieldValue>& values) {
  // Starting from an object makes an empty list encode as {}; a default json would be null, which
  // decodeFieldValues refuses. A name that occurs twice keeps its last value.
  json out = json::object();
  for (const auto& fv : values) out[fv.name] = encodeValue(fv.value);
  return out;
}

std::vector<FieldValue> decodeFieldValues(const json& object, const std::vector<FieldDef>& fields,
                                          const char* what) {
  if (!object.is_object()) throw WireError(std::string("\"") + what + "\" must be an object");
  std::vector<FieldValue> out;
  out.reserve(object.size());
  for (const auto& [name, value] : object.items()) {
    const FieldDef* def = nullptr;
    // Names must match exactly, case included. The loop runs to the end, so of two definitions
    // with the same name the later one applies.
    for (const auto& f : fields)
      if (f.name == name) def = &f;
    if (!def) throw WireError("Field '" + name + "' not found");
    // The field's declared size goes along, so text that is too long for its field is refused
    // here, unlike in decodeProviderData.
    out.push_back({name, decodeValue(value, def->type, def->size, name)});
  }
  return out;
}

/// An integer member that must fit an int; a larger one would otherwise be silently truncated.
int intMember(const json& value, const std::string& what) {
  if (!value.is_number_integer()) throw WireError(what + " must be an integer");
  const auto v = value.get<std::int64_t>();
  // The unsigned test must look at the unsigned value: 18446744073709551615 read as int64 becomes
  // -1 and would pass the two signed comparisons.
  if ((value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<int>::max()) ||
      v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw WireError(what + " is out of range");
  return static_cast<int>(v);
}

}  // namespace

std::string methodPath(const std::string& method) {
  // Nothing is put between kContext and "rest/", so a slash needed there must come from kContext
  // itself. The method name is inserted as given, without escaping.
  return std::string(kContext) + "rest/" + kServerClass + "/" + method;
}
std::string providerOpenPath(const std::string& provider) {
  return std::string(kContext) + "provider/" + provider + "/open";
}
std::string providerApplyPath(const std::string& provider) {
  return std::string(kContext) + "provider/" + provider + "/apply";
}
std::string healthPath() {
  return std::string(kContext) + "health";
}

json encodeValue(const Value& value) {
  struct Visitor {
    json operator()(std::monostate) const { return nullptr; }
    json operator()(std::int32_t v) const { return v; }
    json operator()(double v) const {
      // JSON has no NaN or infinity, and the library would write them as null, which decodeValue
      // would then read as an empty value.
      if (!std::isfinite(v)) throw WireError("A number that is not finite cannot be sent");
      return v;
    }
    json operator()(const std::string& v) const { return v; }
    json operator()(const Date& v) const { return v.iso(); }
    json operator()(const DateTime& v) const { return v.iso(); }
  };
  return std::visit(Visitor{}, value);
}

Value decodeValue(const json& value, FieldType type, int size, const std::string& name) {
  // Null is accepted for every type and becomes the empty value, so a caller that needs a value
  // must check for null itself, as decodeParams does.
  if (value.is_null()) return std::monostate{};
  switch (type) {
    case FieldType::Integer: {
      // True for signed and unsigned integers but not for floating-point ones: 7 is accepted, 7.0
      // is refused.
      if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        // Tested on the unsigned value first, because one above the int64 range would turn
        // negative in v and could slip through the next check.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > std::numeric_limits<std::int32_t>::max())
          throw WireError("Value of field '" + name + "' is out of the integer range");
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
          throw WireError("Value of field '" + name + "' is out of the integer range");
        return static_cast<std::int32_t>(v);
      }
      throw WireError("Value of field '" + name + "' must be an integer");
    }
    case FieldType::Number: {
      // Integers count as numbers too, so 5 is accepted and becomes 5.0.
      if (!value.is_number()) throw WireError("Value of field '" + name + "' must be a number");
      const double v = value.get<double>();
      if (!std::isfinite(v)) throw WireError("Value of field '" + name + "' is not a finite number");
      return v;
    }
    case FieldType::Text:
    case FieldType::Text8: {
      if (!value.is_string()) throw WireError("Value of field '" + name + "' must be a text");
      auto text = value.get<std::string>();
      // A size of 0 means no limit. With size 10, a length of 10 passes and 11 is refused; testing
      // size > 0 first also keeps a negative size out of the unsigned cast.
      if (size > 0 && platform::data::utf8Length(text) > static_cast<std::size_t>(size))
        throw WireError("Value of field '" + name + "' is longer than " + std::to_string(size) +
                        " characters");
      return text;
    }
    case FieldType::Date: {
      // Both a value that is not a string and a string that does not parse fall through to the
      // same error.
      if (value.is_string())
        if (auto d = Date::parseIso(value.get<std::string>())) return *d;
      throw WireError("Value of field '" + name + "' is not a date (YYYY-MM-DD)");
    }
    case FieldType::DateTime: {
      if (value.is_string())
        if (auto d = DateTime::parseIso(value.get<std::string>())) return *d;
      throw WireError("Value of field '" + name + "' is not a date and time (YYYY-MM-DDTHH:MM:SS)");
    }
  }
  // Every case above returns or throws, so only a type outside the enumerators listed gets here.
  throw WireError("Field '" + name + "' has an unknown type");
}

json encodeFields(const std::vector<FieldDef>& fields) {
  json out = json::array();
  for (const auto& f : fields) {
    out.push_back({{"name", f.name}, {"type", fieldTypeName(f.type)}, {"size", f.size}});
    // Written only when true; decodeFields takes a missing member as false, so both forms read
    // back the same.
    if (f.readOnly) out.back()["readOnly"] = true;
  }
  return out;
}

std::vector<FieldDef> decodeFields(const json& fields) {
  if (!fields.is_array()) throw WireError("\"fields\" must be an array");
  std::vector<FieldDef> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    // Each member is checked with contains before it is read, because operator[] on a const json
    // object has undefined behaviour for a missing key.
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("type") ||
        !f["type"].is_string())
      throw WireError("A field needs a name and a type");
    auto type = platform::data::fieldTypeFromName(f["type"].get<std::string>());
    if (!type) throw WireError("Unknown field type '" + f["type"].get<std::string>() + "'");
    // A field without "size" gets 0, which decodeValue treats as unlimited.
    int size = 0;
    if (f.contains("size")) {
      size = intMember(f["size"], "A field's size");
      if (size < 0) throw WireError("A field's size must not be negative");
    }
    // Anything but a boolean true counts as writable: "readOnly": 1 is not an error and gives
    // false.
    const bool readOnly = f.contains("readOnly") && f["readOnly"].is_boolean() && f["readOnly"].get<bool>();
    out.push_back({f["name"].get<std::string>(), *type, size, readOnly});
  }
  return out;
}

json encodeProviderData(const ProviderData& data) {
  json rows = json::array();
  for (const auto& row : data.rows) {
    json r = json::array();
    // Values carry no names and are matched to "fields" by position, so each row must hold its
    // values in the order of data.fields.
    for (const auto& v : row) r.push_back(encodeValue(v));
    rows.push_back(std::move(r));
  }
  return {{"fields", encodeFields(data.fields)}, {"rows", std::move(rows)}};
}

ProviderData decodeProviderData(const json& body) {
  if (!body.is_object() || !body.contains("fields") || !body.contains("rows"))
    throw WireError("A provider answer needs \"fields\" and \"rows\"");
  ProviderData data;
  // The fields come first because their count and types decide how each row below is checked and
  // decoded.
  data.fields = decodeFields(body["fields"]);
  const json& rows = body["rows"];
  if (!rows.is_array()) throw WireError("\"rows\" must be an array");
  data.rows.reserve(rows.size());
  for (const auto& r : rows) {
    if (!r.is_array() || r.size() != data.fields.size())
      throw WireError("A row must hold one value for each field");
    Row row;
    row.reserve(r.size());
    // Size 0 is passed instead of the field's own, so text longer than the declared size is still
    // accepted in an answer.
    for (std::size_t i = 0; i < r.size(); ++i)
      row.push_back(decodeValue(r[i], data.fields[i].type, 0, data.fields[i].name));
    data.rows.push_back(std::move(row));
  }
  return data;
}

json encodeParams(const Params& params) {
  json p = json::object();
  for (const auto& [name, value] : params) p[name] = value;
  return p;
}

Params decodeParams(const json& body) {
  if (!body.is_object()) throw WireError("The body must be a JSON object");
  Params out;
  // Parameters are optional: a body without them gives an empty set, whereas "params": null is
  // refused just below.
  if (!body.contains("params")) return out;
  const json& p = body["params"];
  if (!p.is_object()) throw WireError("\"params\" must be an object");
  for (const auto& [name, value] : p.items()) {
    // Without this check decodeValue would return the empty value for null, and std::get would
    // throw std::bad_variant_access instead of a WireError naming the parameter.
    if (value.is_null()) throw WireError("Parameter '" + name + "' must not be empty");
    out[name] = std::get<std::int32_t>(decodeValue(value, FieldType::Integer, 0, name));
  }
  return out;
}

json encodeApplyRequest(const ApplyRequest& request) {
  json delta = json::array();
  for (const auto& c : request.delta) {
    json entry = {{"op", kindName(c.kind)}};
    // An insert carries only "new", a delete only "old" and a modify both; decodeApplyRequest
    // demands the same members.
    if (c.kind != ChangeKind::Insert) entry["old"] = encodeFieldValues(c.oldValues);
    if (c.kind != ChangeKind::Delete) entry["new"] = encodeFieldValues(c.newValues);
    delta.push_back(std::move(entry));
  }
  return {{"params", encodeParams(request.params)},
          {"maxErrors", request.maxErrors},
          {"delta", std::move(delta)}};
}

ApplyRequest decodeApplyRequest(const json& body, const std::vector<FieldDef>& fields) {
  ApplyRequest request;
  // Runs first because it also refuses a body that is not an object, before the other members are
  // looked up.
  request.params = decodeParams(body);
  // When the member is absent, the value that ApplyRequest starts with stays.
  if (body.contains("maxErrors")) request.maxErrors = intMember(body["maxErrors"], "\"maxErrors\"");
  // The member is required, but an empty array is valid and gives a request without changes.
  if (!body.contains("delta") || !body["delta"].is_array()) throw WireError("\"delta\" must be an array");
  for (const auto& entry : body["delta"]) {
    if (!entry.is_object() || !entry.contains("op") || !entry["op"].is_string())
      throw WireError("Each change needs an \"op\"");
    const auto op = entry["op"].get<std::string>();
    Change c;
    if (op == "insert") {
      c.kind = ChangeKind::Insert;
    } else if (op == "modify") {
      c.kind = ChangeKind::Modify;
    } else if (op == "delete") {
      c.kind = ChangeKind::Delete;
    } else {
      throw WireError("Unknown change \"" + op + "\"");
    }
    // A member that the operation does not use is ignored, not refused: an "old" sent with an
    // insert is never read.
    if (c.kind != ChangeKind::Insert) {
      if (!entry.contains("old")) throw WireError("A " + op + " needs \"old\"");
      c.oldValues = decodeFieldValues(entry["old"], fields, "old");
    }
    if (c.kind != ChangeKind::Delete) {
      if (!entry.contains("new")) throw WireError("An " + op + " needs \"new\"");
      c.newValues = decodeFieldValues(entry["new"], fields, "new");
    }
    // Changes keep the order of the array.
    request.delta.push_back(std::move(c));
  }
  return request;
}

json encodeApplyResult(const ApplyResult& result) {
  // Starting from an array makes a result without errors encode as [] and not null.
  json errors = json::array();
  for (const auto& e : result.errors) errors.push_back({{"index", e.index}, {"error", e.error}});
  return {{"errorCount", result.errorCount}, {"errors", std::move(errors)}};
}

ApplyResult decodeApplyResult(const json& body) {
  if (!body.is_object() || !body.contains("errorCount") || !body["errorCount"].is_number_integer())
    throw WireError("An apply answer needs \"errorCount\"");
  ApplyResult result;
  // The count is taken from its own member and not compared with the "errors" list, so the two can
  // differ.
  result.errorCount = intMember(body["errorCount"], "\"errorCount\"");
  // The list is read leniently: if it is missing the result has no entries, and an entry without
  // an error text is skipped. A missing index becomes 0, but one that is present and not an int
  // still throws.
  if (body.contains("errors") && body["errors"].is_array())
    for (const auto& e : body["errors"])
      if (e.is_object() && e.contains("error") && e["error"].is_string())
        result.errors.push_back(
            {e.contains("index") ? intMember(e["index"], "\"index\"") : 0, e["error"].get<std::string>()});
  return result;
}

json errorBody(const std::string& text) {
  // The inner pair makes this an object with one member, {"error": text}, and not an array.
  return {{"error", text}};
}

}  // namespace platform::remote::wire
