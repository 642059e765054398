// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

namespace assets {

/// The chamber's emblem with its name in Arabic and English, 128 x 128.
QImage chamberLogo();
/// The printed Arabic certificate of origin, 651 x 611.
QImage arabicCertificate();
/// The printed English certificate of origin, 643 x 665.
QImage englishCertificate();

}  // namespace assets
