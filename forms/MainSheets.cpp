// SPDX-License-Identifier: MIT
// The two certificate sheets: every control laid over the printed certificate, bound to the record.
#include <QWidget>

#include "forms/MainU.h"

CertificateSheets::~CertificateSheets() {
  for (const QPointer<QWidget>& widget : built_) delete widget.data();
}
