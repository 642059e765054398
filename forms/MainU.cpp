// SPDX-License-Identifier: MIT
// The main window's frame, its start-up (connection, version check, login, sheet) and its end.
#include "forms/MainU.h"

#include <QCloseEvent>
#include <QColor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>

#include "forms/LogInU.h"
#include "forms/ReLogInU.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bidi.h"
#include "platform/ui/EnterAsTab.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/ServerWait.h"
#include "platform/ui/TabRowStatus.h"
#include "platform/ui/WaitCursor.h"
#include "server/Contract.h"

TfrmMain* frmMain = nullptr;

namespace {

using platform::ui::Application;

const QString kTitle = QStringLiteral("شهادة المنشأ - غرفة تجارة وصناعة محافظة تافرين");
const QString kOutdatedClient =
    QStringLiteral("يجب الحصول على نسخة احدث من خلال صفحة الغرفة التجارية ! نأسف على الازعاج.");
const QString kArabicSheetCaption = QStringLiteral("شهادة منشأ عربية (الدول العربية)");
const QString kEnglishSheetCaption = QStringLiteral("شهادة منشأ انجليزية (دول غير عربية)");

// The version number of this client; the server names the one it accepts.
constexpr int kClientVersion = 1;

constexpr QSize kClientSize{652, 723};
constexpr int kPanelHeight = 30;
constexpr QColor kTeal{0, 128, 128};

// The panel's buttons, placed from the window's left edge (not mirrored).
constexpr int kButtonTop = 3;
constexpr int kButtonHeight = 25;
struct PanelButton {
  const char* name;
  const char16_t* caption;
  int left;
  int width;
};
constexpr PanelButton kNewButton{"Button1", u"شهادة جديدة", 448, 123};
constexpr PanelButton kPreviousButton{"Button2", u"شهادات سابقة", 314, 77};
constexpr PanelButton kDeleteButton{"Button5", u"حذف الشهادة", 238, 72};
constexpr PanelButton kSendButton{"Button3", u"إرسالة الشهادة للغرفة التجارية", 9, 162};
// In the free space between the send and the delete buttons.
constexpr PanelButton kPrintButton{"Button4", u"طباعة", 176, 57};

const QString kServerUnreachable =
    QStringLiteral("تعذر الاتصال بخادم الغرفة التجارية. تأكد من اتصالك بالشبكة ثم حاول مرة أخرى");

/// A server that cannot be reached is told in Arabic, with the transport's own words on a line of their
/// own for whoever helps the clerk. The sentence gets the full stop that the error box would give it at
/// the end; the box's rule then applies to the detail.
QString describeError(const std::exception& error) {
  const QString text = QString::fromUtf8(error.what());
  if (dynamic_cast<const platform::remote::TransportError*>(&error) == nullptr) return text;
  return Application::errorText(kServerUnreachable) + u'\n' + platform::ui::isolate(text);
}

QPushButton* makePanelButton(QWidget& panel, const PanelButton& place) {
  auto* button = new QPushButton(QString::fromUtf16(place.caption), &panel);
  button->setObjectName(QString::fromLatin1(place.name));
  button->setGeometry(place.left, kButtonTop, place.width, kButtonHeight);
  // Keyboard focus never lands on the panel's commands, so Enter and Tab pass them by.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

QString programTitle() {
  return kTitle;
}

QString failureReason(const std::exception& error) {
  if (dynamic_cast<const platform::remote::TransportError*>(&error) != nullptr)
    return Application::errorText(kServerUnreachable);
  return QString::fromUtf8(error.what());
}

TfrmMain::TfrmMain(const platform::remote::Endpoint& server, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      SQLConnection1(std::make_unique<platform::remote::Connection>(server)),
      DSProviderConnection1(*SQLConnection1),
      GetV(*SQLConnection1) {
  createFrame();
  createCertificateParts();
  connect(&data_.DataSource1, &platform::ui::DataSource::recordChanged, this, [this] { showDecision(); });
  connect(&data_.DataSource1, &platform::ui::DataSource::stateChanged, this, [this] { showDecision(); });
  connectToServer();
  logInAtStartUp();
  showChosenSheet();
  showSession();
}

TfrmMain::~TfrmMain() {
  if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::createFrame() {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kTitle);
  platform::ui::setUpForm(*this, kClientSize);
  new platform::ui::KeyPreview(
      *this, [this](QWidget& focused, const QKeyEvent& key) { return FormKeyPress(focused, key); });

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setGeometry(0, 0, kClientSize.width(), kPanelHeight);
  panel->setAutoFillBackground(true);
  QPalette teal = panel->palette();
  teal.setColor(QPalette::Window, kTeal);
  panel->setPalette(teal);
  Panel1 = panel;

  Button1 = makePanelButton(*Panel1, kNewButton);
  Button2 = makePanelButton(*Panel1, kPreviousButton);
  Button5 = makePanelButton(*Panel1, kDeleteButton);
  Button4 = makePanelButton(*Panel1, kPrintButton);
  Button3 = makePanelButton(*Panel1, kSendButton);
  connect(Button1, &QPushButton::clicked, this, Application::guarded([this] { Button1Click(); }));
  connect(Button2, &QPushButton::clicked, this, Application::guarded([this] { Button2Click(); }));
  connect(Button5, &QPushButton::clicked, this, Application::guarded([this] { Button5Click(); }));
  connect(Button3, &QPushButton::clicked, this, Application::guarded([this] { Button3Click(); }));
  connect(Button4, &QPushButton::clicked, this, Application::guarded([this] { Button4Click(); }));
  auto* print = new QShortcut(QKeySequence::Print, this);
  connect(print, &QShortcut::activated, this, Application::guarded([this] { Button4Click(); }));

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  PageControl1->setGeometry(0, kPanelHeight, kClientSize.width(), kClientSize.height() - kPanelHeight);
  ArabicSheet = new QWidget;
  EnglishSheet = new QWidget;
  ArabicSheet->setObjectName(QStringLiteral("ArabicSheet"));
  EnglishSheet->setObjectName(QStringLiteral("EnglishSheet"));
  PageControl1->addTab(ArabicSheet, kArabicSheetCaption);
  PageControl1->addTab(EnglishSheet, kEnglishSheetCaption);
  StatusArea = new platform::ui::TabRowStatus(*PageControl1);
  StatusArea->setObjectName(QStringLiteral("StatusArea"));
  connect(StatusArea, &platform::ui::TabRowStatus::clicked, this,
          Application::guarded([this] { StatusAreaClick(); }));

  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

// The connection opens once the components are built; its after-connect event runs before any other code
// of the window.
void TfrmMain::connectToServer() {
  Application::instance().setErrorDescription(&describeError);
  SQLConnection1->setBusyHook(platform::ui::showWaitCursor);
  // The windows keep painting while the server is awaited.
  auto* wait =
      new platform::ui::ServerWait([connection = SQLConnection1.get()] { connection->cancel(); }, this);
  wait->setObjectName(QStringLiteral("serverWait"));
  wait->setMainWindow(this);
  SQLConnection1->setExchangeRunner([wait](const std::function<void()>& exchange) { wait->run(exchange); });
  SQLConnection1->setSessionRenewal([this] { return renewSession(); });
  SQLConnection1->open();
  SQLConnection1AfterConnect();
}

void TfrmMain::SQLConnection1AfterConnect() {
  if (GetV.GetVer() == kClientVersion) return;
  Application& application = Application::instance();
  application.showMessage(kOutdatedClient);
  application.requestQuit();
}

// The session is copied whatever the login's outcome: after a failed or cancelled one nobody is logged in
// and the language is the one last chosen in the dialog.
void TfrmMain::logInAtStartUp() {
  TfrmLogin login(*SQLConnection1, frmMain);
  frmLogin = &login;
  Application::instance().runModal(login);
  UserOrgID = login.UserOrgID;
  UserComName = login.UserComName;
  UserLang = static_cast<int>(login.language());
}

bool TfrmMain::renewSession() {
  sessionEnded_ = true;
  showSession();
  TfrmReLogin dialog(*SQLConnection1, UserComName, this);
  Application::instance().runModal(dialog);
  if (!dialog.renewed()) return false;
  sessionEnded_ = false;
  showSession();
  return true;
}

void TfrmMain::showChosenSheet() {
  const bool arabic = contract::isArabic(UserLang);
  PageControl1->setTabVisible(PageControl1->indexOf(ArabicSheet), arabic);
  PageControl1->setTabVisible(PageControl1->indexOf(EnglishSheet), !arabic);
  PageControl1->setCurrentWidget(arabic ? ArabicSheet : EnglishSheet);
}

TfrmMain::FormSheet TfrmMain::sheetOf(contract::Language language) const {
  if (language == contract::Language::Arabic) return {*ArabicSheet, *sheets_.Image1};
  return {*EnglishSheet, *sheets_.Image2};
}

bool TfrmMain::FormKeyPress(QWidget& focused, const QKeyEvent& key) {
  return platform::ui::enterAsTab(*this, focused, key);
}

// Closing the main window ends the program without a question.
void TfrmMain::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  Application::instance().requestQuit();
}
