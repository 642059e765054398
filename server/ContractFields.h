// SPDX-License-Identifier: MIT
// The contract's fields as the dataset engine's: what the client's datasets and the server's field lists
// are built from.
#pragma once

#include <stdexcept>
#include <vector>

#include "platform/data/DataSet.h"
#include "server/Contract.h"

namespace contract {

inline platform::data::FieldType fieldType(Type type) {
  using platform::data::FieldType;
  switch (type) {
    case Type::Integer:
      return FieldType::Integer;
    case Type::Number:
      return FieldType::Number;
    case Type::Text:
      return FieldType::Text;
    case Type::Text8:
      return FieldType::Text8;
    case Type::Date:
      return FieldType::Date;
    case Type::DateTime:
      return FieldType::DateTime;
  }
  throw std::logic_error("unknown contract type");
}

inline platform::data::FieldDef fieldDef(const Field& field) {
  return {field.name, fieldType(field.type), field.size, field.readOnly};
}

inline std::vector<platform::data::FieldDef> fieldDefs(const std::vector<Field>& fields) {
  std::vector<platform::data::FieldDef> out;
  out.reserve(fields.size());
  for (const Field& f : fields) out.push_back(fieldDef(f));
  return out;
}

inline platform::data::Alignment alignment(Align align) {
  using platform::data::Alignment;
  switch (align) {
    case Align::None:
      return Alignment::None;
    case Align::Left:
      return Alignment::Left;
    case Align::Right:
      return Alignment::Right;
  }
  throw std::logic_error("unknown contract alignment");
}

/// Adds the fields to a dataset with their alignment and display pattern.
inline void addFields(platform::data::DataSet& dataSet, const std::vector<Field>& fields) {
  for (const Field& f : fields) {
    platform::data::Field& field = dataSet.addField(fieldDef(f));
    field.alignment = alignment(f.alignment);
    field.displayFormat = std::string(f.format);
    field.optional = f.readOnly;
  }
}

}  // namespace contract
