// SPDX-License-Identifier: MIT
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include "platform/data/DataSet.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataSource.h"
#include "tests/platform/data/MemoryProvider.h"
#include "tests/support/Controls.h"

/// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace widget_tests {

using platform::data::DataSet;
using platform::data::FieldDef;
using platform::data::FieldType;
using platform::data::Row;
using platform::data::Value;

using testsupport::typeText;

/// Records every box the widgets show and answers OK.
class RecordingHook : public platform::ui::UiHook {
 public:
  std::vector<platform::ui::BoxRequest> boxes;
  platform::ui::Answer answerBox(const platform::ui::BoxRequest& request) override {
    boxes.push_back(request);
    return platform::ui::Answer::Ok;
  }
  void modalStarted(QDialog& /*dialog*/) override {}
};

/// A window on screen (off screen) with the application's hook recording boxes, a provider with tables,
/// and the system separators of an English (United States) machine: ',' groups, '.' marks decimals,
/// short dates read M/d/yy.
class WidgetFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previousLocale_ = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    platform::ui::Application::instance().setHook(&hook);
    window = std::make_unique<QWidget>();
    window->resize(400, 300);
  }

  void TearDown() override {
    window.reset();
    platform::ui::Application::instance().setHook(nullptr);
    QLocale::setDefault(previousLocale_);
  }

  /// Shows the window and waits until it has the keyboard.
  void showWindow() {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }

  /// A dataset over a provider table holding `rows`, its fields declared, not yet open.
  DataSet& makeTable(const std::string& name, const std::vector<FieldDef>& fields, std::vector<Row> rows) {
    provider.tables[name] = {fields, std::move(rows)};
    auto& set = *dataSets.emplace_back(std::make_unique<DataSet>(name));
    for (const auto& f : fields) set.addField(f);
    set.setProvider(&provider, name);
    return set;
  }

  std::vector<QString> errorTexts() const {
    std::vector<QString> out;
    for (const auto& box : hook.boxes)
      if (box.kind == platform::ui::BoxKind::Error) out.push_back(box.text);
    return out;
  }

  RecordingHook hook;
  testing_support::MemoryProvider provider;
  std::vector<std::unique_ptr<DataSet>> dataSets;
  std::unique_ptr<QWidget> window;

 private:
  QLocale previousLocale_;
};

}  // namespace widget_tests
