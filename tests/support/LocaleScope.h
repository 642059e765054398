// SPDX-License-Identifier: MIT
// A system locale for the length of a scope, as a desktop of that language has it.
#pragma once

#include <QLocale>

namespace testsupport {

/// Makes `locale` the program's default (the system's, to every format) until the scope ends.
class LocaleScope {
 public:
  explicit LocaleScope(const QLocale& locale) : previous_(QLocale()) { QLocale::setDefault(locale); }
  ~LocaleScope() { QLocale::setDefault(previous_); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  QLocale previous_;
};

}  // namespace testsupport
