// SPDX-License-Identifier: MIT
#pragma once

#include <QTranslator>

namespace platform::ui {

/// Qt's own Arabic texts (the standard buttons, the dialogs' built-in words), from the catalogue that is
/// built into the program: the client reads no file for them. While installed, the application reads
/// right to left, as the catalogue says; windows that must read left to right set that themselves.
class QtArabicTexts {
 public:
  /// Throws std::runtime_error when the built-in catalogue cannot be read.
  QtArabicTexts();
  ~QtArabicTexts();
  QtArabicTexts(const QtArabicTexts&) = delete;
  QtArabicTexts& operator=(const QtArabicTexts&) = delete;

 private:
  QTranslator translator_;
};

}  // namespace platform::ui
