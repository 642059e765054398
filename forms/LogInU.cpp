// SPDX-License-Identifier: MIT
#include "forms/LogInU.h"

#include <exception>

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

#include "assets/Pictures.h"
#include "platform/ui/Application.h"
#include "platform/ui/Blanks.h"
#include "platform/ui/EnterAsTab.h"
#include "platform/ui/FormStyle.h"
#include "server/Contract.h"

// Asks the server whether a registration number and password are accepted, and keeps the company's
// id and name for the caller to read once the dialog has closed. Button1Click checks the two texts
// and hands them to logIn, which makes up to three server calls in turn: acceptance, name, id.
// Refusals, exceptions and the cancel button all go through clearSession, so an id never stays
// behind from a failed attempt. The constructor does not set frmLogin; the destructor only resets
// it when it points to the dialog being destroyed.
TfrmLogin* frmLogin = nullptr;

namespace {

using platform::ui::Application;

const QString kGroupCaption = QStringLiteral("تسجيل الدخول");
const QString kRegistrationLabel = QStringLiteral("رقم المنشأة في الغرفة التجارية");
const QString kPasswordLabel = QStringLiteral("كلمة المرور ");
const QString kArabicCertificate = QStringLiteral("شهادة منشأ عربية (دول عربية)");
const QString kEnglishCertificate = QStringLiteral("شهادة منشأ انجليزية (الدول الأخرى)");
const QString kLogInCaption = QStringLiteral("دخول");
const QString kCancelCaption = QStringLiteral("الغاء الامر");
const QString kWelcome = QStringLiteral("مرحبا بكم : ");

// The password field shows every character as an asterisk.
const QString kPasswordStyle = QStringLiteral("QLineEdit { lineedit-password-character: 42; }");

// The group box ends at 12 + 450 = 462 across and 7 + 248 = 255 down, which leaves margins of 20
// and 9 pixels inside this size.
constexpr QSize kClientSize{482, 264};
// The place of kArabicCertificate in the list given to setItems; language() compares against it,
// so the two must change together.
constexpr int kArabicIndex = 0;
// IsOk's answer for an accepted login.
constexpr int kLoginAccepted = 1;

// Positions: the group box in the dialog, the controls in the group box (left, top, width, height).
constexpr QRect kGroupBox1{12, 7, 450, 248};
// Labels have a position only, because makeLabel sizes them to their text.
constexpr QPoint kLabel1{295, 37};
constexpr QRect kEdit1{168, 37, 121, 21};
constexpr QPoint kLabel2{295, 65};
constexpr QRect kEdit2{168, 62, 121, 21};
constexpr QRect kRadioGroup1{168, 106, 225, 73};
constexpr QRect kButton1{318, 208, 75, 25};
constexpr QRect kButton2{192, 208, 75, 25};
constexpr QRect kImage1{18, 51, 128, 128};

// The parent owns the label. No layout manages these controls, so adjustSize has to give the label
// its size.
QLabel* makeLabel(QWidget& parent, const char* name, const QString& text, QPoint position) {
  auto* label = new QLabel(text, &parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(position);
  label->adjustSize();
  return label;
}

QLineEdit* makeEdit(QWidget& parent, const char* name, const QRect& geometry) {
  auto* edit = new QLineEdit(&parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(geometry);
  return edit;
}

QPushButton* makeButton(QWidget& parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, &parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

}  // namespace

// All four server components share the one connection. The window flags ask for a title bar
// without the system's close button.
TfrmLogin::TfrmLogin(platform::remote::Connection& connection, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      SqlServerMethod1(connection),
      SqlServerMethod2(connection),
      SqlServerMethod3(connection),
      SqlServerMethod4(connection) {
  createComponents();
}

TfrmLogin::~TfrmLogin() {
  if (frmLogin == this) frmLogin = nullptr;
}

void TfrmLogin::createComponents() {
  setObjectName(QStringLiteral("frmLogin"));
  setWindowTitle(QString());
  platform::ui::setUpForm(*this, kClientSize);
  new platform::ui::KeyPreview(
      *this, [this](QWidget& focused, const QKeyEvent& key) { return FormKeyPress(focused, key); });

  GroupBox1 = new QGroupBox(kGroupCaption, this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(kGroupBox1);
  // Created in tab order: registration number, password, certificate choice, log in, cancel.
  Label1 = makeLabel(*GroupBox1, "Label1", kRegistrationLabel, kLabel1);
  Edit1 = makeEdit(*GroupBox1, "Edit1", kEdit1);
  Label2 = makeLabel(*GroupBox1, "Label2", kPasswordLabel, kLabel2);
  Edit2 = makeEdit(*GroupBox1, "Edit2", kEdit2);
  // The asterisk of kPasswordStyle takes effect only in this echo mode.
  Edit2->setEchoMode(QLineEdit::Password);
  Edit2->setStyleSheet(kPasswordStyle);
  RadioGroup1 = new platform::ui::RadioGroup(GroupBox1);
  RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
  RadioGroup1->setGeometry(kRadioGroup1);
  RadioGroup1->setItems({kArabicCertificate, kEnglishCertificate});
  // A choice is preselected, so language() has a definite answer even if the user never touches
  // the group.
  RadioGroup1->setItemIndex(kArabicIndex);
  Button1 = makeButton(*GroupBox1, "Button1", kLogInCaption, kButton1);
  Button2 = makeButton(*GroupBox1, "Button2", kCancelCaption, kButton2);
  Image1 = new QLabel(GroupBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(kImage1);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(QPixmap::fromImage(assets::chamberLogo()));

  connect(Button1, &QPushButton::clicked, this, Application::guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Application::guarded([this] { Button2Click(); }));
}

// Focus is set after the base class has handled the event, and again on every later showing.
void TfrmLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmLogin::FormShow() {
  Edit1->setFocus();
}

bool TfrmLogin::FormKeyPress(QWidget& focused, const QKeyEvent& key) {
  return platform::ui::enterAsTab(*this, focused, key);
}

// Escape does not close the dialog: only its two buttons do.
void TfrmLogin::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject the dialog on Escape, ending it without passing through clearSession.
  if (event->key() == Qt::Key_Escape) return;
  QDialog::keyPressEvent(event);
}

// An empty or blank entry leaves the dialog open for another try. Any other attempt closes it,
// accepted or not, so the caller must look at UserOrgID. The password goes on as typed; only the
// number is trimmed.
void TfrmLogin::Button1Click() {
  const QString registration = platform::ui::trimBlanks(Edit1->text());
  const QString password = Edit2->text();
  if (registration.isEmpty() || platform::ui::isBlank(password)) return;
  Edit1->setText(registration);
  // The failure may come halfway: if ComID throws, the name is already stored, and clearSession
  // takes it back.
  try {
    logIn(registration, password);
  } catch (const std::exception&) {
    // A failed login is silent: nobody is logged in.
    clearSession();
  }
  close();
}

void TfrmLogin::logIn(const QString& registration, const QString& password) {
  bool isInteger = false;
  // Text such as "12a", or 3000000000, which exceeds an int, fails here and never reaches the
  // server.
  const int orgId = registration.toInt(&isInteger);
  if (!isInteger) {
    clearSession();
    return;
  }
  if (SqlServerMethod1.IsOk(orgId, password.toStdString()) != kLoginAccepted) {
    clearSession();
    return;
  }
  const std::string name = language() == contract::Language::Arabic ? SqlServerMethod2.ComName(orgId)
                                                                    : SqlServerMethod4.ComNameE(orgId);
  UserComName = QString::fromStdString(name);
  // The id kept is the server's answer for the typed number, not that number itself.
  UserOrgID = SqlServerMethod3.ComID(orgId);
  Application::instance().showMessage(kWelcome + u'\n' + UserComName);
}

// Any index other than kArabicIndex counts as English, including no selection.
contract::Language TfrmLogin::language() const {
  return RadioGroup1->itemIndex() == kArabicIndex ? contract::Language::Arabic : contract::Language::English;
}

// The session is cleared before closing, so a caller that still reads the results finds nobody
// logged in.
void TfrmLogin::Button2Click() {
  clearSession();
  close();
  Application::instance().requestQuit();
}

void TfrmLogin::clearSession() {
  UserOrgID = contract::kNobody;
  UserComName.clear();
}
