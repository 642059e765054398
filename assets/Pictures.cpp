// SPDX-License-Identifier: MIT
#include "assets/Pictures.h"

#include "assets/Canvas.h"

namespace assets {

// Each function makes the whole drawing anew on every call and keeps only its image, dropping the
// rest of the result.
QImage chamberLogo() {
  return drawChamberLogo().image;
}
QImage arabicCertificate() {
  return drawArabicCertificate().image;
}
QImage englishCertificate() {
  return drawEnglishCertificate().image;
}

}  // namespace assets
