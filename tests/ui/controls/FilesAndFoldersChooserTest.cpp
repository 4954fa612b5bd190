// The Send Files chooser takes folders as well as files; a folder still opens where a person
// asks to go into it.
#include "ui/controls/FilesAndFoldersChooser.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <optional>

#include "support/TempFolder.h"
#include "ui/support/FileDialogRows.h"

namespace corvaline::testing {
namespace {

using ui::FilesAndFoldersChooser;

class FilesAndFoldersChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(folder_.path() / "Docs" / "inside");
        std::ofstream(folder_.path() / "notes.txt") << "n";
        chooser_ = std::make_unique<FilesAndFoldersChooser>(
            nullptr, "Send Files", QString::fromStdString(folder_.path().string()), "Send");
        QObject::connect(chooser_.get(), &QFileDialog::filesSelected,
                         [this](const QStringList& chosen) { chosen_.append(chosen); });
        chooser_->open();
        rows_.emplace(*chooser_);
        ASSERT_NE(rows_->list(), nullptr);
        ASSERT_TRUE(rows_->waitFor("Docs"));
        ASSERT_TRUE(rows_->waitFor("notes.txt"));
    }

    QString path(const std::string& name) const {
        return QString::fromStdString((folder_.path() / name).string());
    }
    TempFolder folder_;
    std::unique_ptr<FilesAndFoldersChooser> chooser_;
    std::optional<FileDialogRows> rows_;
    QStringList chosen_;
};

TEST_F(FilesAndFoldersChooserTest, FoldersChosenInTheListAreTakenWithTheFiles) {
    const struct {
        QStringList names;
        QString field;  // what the name field shows
        QStringList taken;
    } cases[] = {
        {{"Docs"}, "Docs", {path("Docs")}},
        {{"Docs", "notes.txt"}, "\"Docs\" \"notes.txt\"", {path("Docs"), path("notes.txt")}},
        {{"notes.txt"}, "notes.txt", {path("notes.txt")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.join(' ').toStdString());
        chosen_.clear();
        rows_->list()->clearSelection();
        chooser_->open();
        rows_->choose(c.names);
        // Not "Open", which would say it goes into the folder.
        EXPECT_EQ(rows_->acceptButton()->text(), "Send");
        EXPECT_EQ(chooser_->findChild<QLineEdit*>("fileNameEdit")->text(), c.field);
        rows_->acceptButton()->click();
        QStringList sorted = chosen_;
        sorted.sort();
        EXPECT_EQ(sorted, c.taken);
        EXPECT_EQ(chooser_->result(), QDialog::Accepted);
        EXPECT_FALSE(chooser_->isVisible());
    }
}

TEST_F(FilesAndFoldersChooserTest, AFolderTypedIntoTheNameFieldOpens) {
    rows_->list()->clearSelection();
    auto* name = chooser_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(path("Docs"));
    rows_->list()->clearSelection();  // what completion chose in the list
    chooser_->accept();
    EXPECT_TRUE(chosen_.isEmpty());
    EXPECT_TRUE(chooser_->isVisible());
    EXPECT_EQ(chooser_->directory().absolutePath(), path("Docs"));
}

// The completion chooses a typed name in the list as well: Enter still opens the folder.
TEST_F(FilesAndFoldersChooserTest, EnterOnAFolderOpensItAndOnlyTheButtonSendsIt) {
    auto* name = chooser_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    rows_->list()->clearSelection();
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("Docs"));
    if (name->completer() && name->completer()->popup()) {
        name->completer()->popup()->hide();
    }
    ASSERT_TRUE(rows_->list()->selectionModel()->hasSelection());
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(chosen_.isEmpty()) << chosen_.join(' ').toStdString();
    EXPECT_TRUE(chooser_->isVisible());
    EXPECT_EQ(chooser_->directory().absolutePath(), path("Docs"));
    // Inside it nothing is chosen: the button sends nothing, not the folder shown.
    rows_->acceptButton()->click();
    EXPECT_TRUE(chosen_.isEmpty()) << chosen_.join(' ').toStdString();
    EXPECT_TRUE(chooser_->isVisible());
}

// A folder chosen in the list writes its name into the field; opened (a double click), the
// name would be looked for inside it.
TEST_F(FilesAndFoldersChooserTest, AFolderOpenedFromTheListLeavesTheNameFieldEmpty) {
    auto* name = chooser_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    rows_->choose({"Docs"});
    ASSERT_EQ(name->text(), "Docs");
    emit rows_->list()->activated(rows_->row("Docs"));
    ASSERT_EQ(chooser_->directory().absolutePath(), path("Docs"));
    QCoreApplication::processEvents();
    EXPECT_EQ(name->text(), "");
    rows_->acceptButton()->click();
    EXPECT_TRUE(chosen_.isEmpty()) << chosen_.join(' ').toStdString();
    EXPECT_TRUE(chooser_->isVisible());
}

// Opened from the list: the name its choosing wrote names nothing inside it, and Qt then holds
// the folder itself chosen, though the person sees nothing chosen.
TEST_F(FilesAndFoldersChooserTest, AFolderOpenedFromTheListIsNotSentFromInsideIt) {
    auto* name = chooser_->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    rows_->choose({"Docs"});
    ASSERT_EQ(name->text(), "Docs");
    auto* shown = qobject_cast<QAbstractItemView*>(QApplication::focusWidget());
    ASSERT_NE(shown, nullptr);
    const QModelIndex docs = shown->model()->index(rows_->row("Docs").row(), 0, shown->rootIndex());
    shown->selectionModel()->setCurrentIndex(docs, QItemSelectionModel::NoUpdate);
    QTest::keyClick(shown, Qt::Key_Return);
    EXPECT_EQ(chooser_->directory().absolutePath(), path("Docs"));
    EXPECT_TRUE(name->text().isEmpty()) << name->text().toStdString();

    rows_->acceptButton()->click();  // nothing in it chosen
    EXPECT_TRUE(chosen_.isEmpty()) << chosen_.join(' ').toStdString();
    EXPECT_TRUE(chooser_->isVisible());
    ASSERT_TRUE(rows_->waitFor("inside"));
    rows_->choose({"inside"});  // added to what the selection holds
    EXPECT_EQ(name->text(), "inside");
    rows_->acceptButton()->click();
    EXPECT_EQ(chosen_, QStringList{path("Docs/inside")});
}

}  // namespace
}  // namespace corvaline::testing
