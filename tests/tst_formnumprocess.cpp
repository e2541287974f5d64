#include "files/importfile.h"
#include "files/importfile_p.h"
#include "form/formnumprocess.h"
#include "model/listdiscarder.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "process/numberprocess_p.h"
#include "support/messagecapture.h"
#include "support/modaldriver.h"
#include "support/settingssandbox.h"
#include "support/testfiles.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

namespace {

// Upper limit in milliseconds for one wait. The waits end as soon as their condition holds, so a
// large value costs time only when something fails, and slow machines still get through the tests
// with long lists.
constexpr int TaskTimeout = 30000;

// The box shown when a command is clicked while another holds the gate. The tests compare it
// character by character, so it has to follow the form's wording.
QString busyText()
{
    return QStringLiteral("当前任务暂未结束，请等待当前任务结束后再执行下一操作");
}

// Whether the local code page is UTF-8 or Chinese, as on Linux and on a Chinese Windows: text that
// is not UTF-8 then reads as GB18030, and Chinese is written in the local code page.
bool chineseCodePage()
{
#ifdef Q_OS_WIN
    const UINT codePage = GetACP();
    return codePage == CP_UTF8 || codePage == 936 || codePage == 54936;
#else
    return true;
#endif
}

// Collects the box texts without their order, for tests where the worker may finish before or
// after another box is closed. Equal texts collapse into one entry, so callers check the number of
// dialogs separately.
QSet<QString> texts(const ModalDriver &driver)
{
    QSet<QString> result;
    for (const SeenDialog &dialog : driver.seen())
        result.insert(dialog.text);
    return result;
}

// Each test gets its own form; a list is given to it as a finished import would.
struct Fixture
{
    // The form becomes a child of host, so it is deleted with the fixture. A test may also delete
    // the form earlier, as destroyedUnderDialog() does: a deleted child leaves its parent's list,
    // and host then has nothing left to delete.
    Fixture() : form(new FormNumProcess(&host)) { }

    // Looks the widget up by object name through the whole tree below the form, as a push button
    // unless another type is given. The result is null when name and type do not both match, so
    // the names used in the tests must follow those in the form.
    template <typename T = QPushButton>
    T *child(const char *name) const
    {
        return form->findChild<T *>(QLatin1String(name));
    }

    // Calls the slot directly, so the list is on show when this returns and no event loop is
    // needed. The model is created without a parent and is not deleted here, because the form
    // receives it as it would a finished import's.
    void load(const QStringList &lines)
    {
        auto *model = new NumberModel(nullptr);
        model->setNumberList(lines);
        form->onDataRead(model);
    }

    // Asks the view each time instead of keeping a pointer, because load() and an import can put
    // another model on show. The result is null until a first list has been shown.
    NumberModel *shownModel() const
    {
        return qobject_cast<NumberModel *>(child<QListView>("listView")->model());
    }

    QString count() const { return child<QLabel>("labelCount")->text(); }

    // The list view's context menu entry with that shortcut.
    QAction *historyAction(QKeySequence::StandardKey key) const
    {
        // Finds the entry by its shortcut, since its text changes with the last command and with
        // the language. The result is null when no entry has that shortcut.
        const QList<QAction *> actions = child<QListView>("listView")->actions();
        for (QAction *action : actions) {
            if (action->shortcut() == QKeySequence(key))
                return action;
        }
        return nullptr;
    }

    // The texts of the undo and redo entries, each with a "-" in front when greyed.
    QStringList historyMenu() const
    {
        // With nothing kept this gives "-撤销" and "-重做". After a prefix was added it gives
        // "撤销“加前缀”" and "-重做", so one comparison covers both the texts and the enabled states.
        QStringList texts;
        for (QKeySequence::StandardKey key : { QKeySequence::Undo, QKeySequence::Redo }) {
            // A missing entry reads "(none)", so the comparison fails with a readable text instead
            // of a null pointer being used.
            const QAction *action = historyAction(key);
            texts << (action ? (action->isEnabled() ? QString() : QStringLiteral("-"))
                                      + action->text()
                             : QStringLiteral("(none)"));
        }
        return texts;
    }

    // Runs a command whose dialogs take the answers, and waits for its message box.
    bool run(const char *button, ModalDriver &driver, const QVariantList &answers = {})
    {
        // There must be one answer for each dialog the command opens before its task starts. A
        // surplus answer would stay queued and be taken by the message box or a later dialog.
        for (const QVariant &answer : answers)
            driver.answer(true, answer);
        // The count covers the driver's whole life, so it starts from the dialogs already seen.
        // Find and replace on a fresh driver waits for 0 + 2 answers + 1 result box = 3. A refusal
        // or failure box counts as the result box too.
        return clickAndWait(button, driver, int(driver.seen().size() + answers.size()) + 1);
    }

    QStringList list() const { return shownModel()->getNumberList(); }

    // Clicks and waits until the task's own message box has been answered.
    bool clickAndWait(const char *button, ModalDriver &driver, int dialogs)
    {
        // The click returns once the command's own dialogs are closed, and the worker then reports
        // through the event loop, which qWaitFor() keeps running. The parameter dialogs is the
        // total the driver should have seen by then, not the number this click adds. False means
        // the wait timed out.
        child(button)->click();
        return QTest::qWaitFor([&] { return driver.seen().size() >= dialogs; }, TaskTimeout);
    }

    // Declared before form because members are initialised in this order, and the constructor
    // passes the address of host to the new form. It stays hidden unless a test shows it, which
    // the painting, focus and mouse tests need.
    QWidget host;
    FormNumProcess *form;
};

// The form's log line when it goes; every other message still reaches the test's output.
bool isDestroyedLine(QtMsgType type, const QString &text)
{
    // Filter for MessageCapture. It asks for the debug level as well as the word, so a warning
    // that happens to contain the word is not caught.
    return type == QtDebugMsg && text.contains(QLatin1String("Destroyed"));
}

qsizetype destroyedCount(const MessageCapture &log)
{
    // Counts the captured lines that contain the text, so the timestamp in front does not matter.
    // Tests expect exactly 1: 0 would mean that the form leaked or is still waiting, 2 that two
    // forms went.
    return log.texts().filter(QStringLiteral("FormNumProcess Destroyed.")).size();
}

// Buttons that refuse to work without a list, used to build the rows of emptyListRefused(). The
// import button is not among them, because it works on a form that has no list yet.
const char *const listButtons[] = {
    "pushButtonExtactNum",    "pushButtonEmail",        "pushButtonUrl",
    "pushButtonFindReplace",  "pushButtonAddPrefix",    "pushButtonAddSuffix",
    "pushButtonRemovePrefix", "pushButtonRemoveSuffix", "pushButtonRemoveBlankRow",
    "pushButtonExport",
};

} // namespace

// Qt Test runs the private slots in the order declared here: initTestCase() once, then init()
// before each test and each of its data rows. A slot ending in _data supplies the rows for the
// test of the same name. The members live through the whole run, and files written to the
// temporary home stay there for later tests, so each test writes the content it needs itself.
class tst_FormNumProcess : public QObject
{
    Q_OBJECT

public:
    // A static function of this name is called by QTEST_MAIN before it creates the application
    // object. That is what lets the child process of exitsAfterDiscard() create and destroy one of
    // its own.
    static void initMain();

private Q_SLOTS:
    void initTestCase();
    void init();

    void widgetTree();
    void slotTable();
    void destroyedLogLine();

    void emptyListRefused_data();
    void emptyListRefused();
    void commands_data();
    void commands();
    void cancelledDialogFreesGate_data();
    void cancelledDialogFreesGate();
    void countDialogRange();
    void busyWhileClaimed();
    void busyWhileRunning();
    void progressShowsLatest();
    void destroyDuringTask_data();
    void destroyDuringTask();

    void importAndReimport();
    void importRefusedDuringRun();
    void importEmptyFile();
    void importCancelKeepsList();
    void importUnreadableKeepsList();
    void importOfSpreadsheetRefused();
    void importSaysWhatItReadAsGbk();
    void importReadErrorKeepsList();
    void importRefusedForMemory();
    void destroyDuringBlockedFile_data();
    void destroyDuringBlockedFile();
    void nullModelIgnored();
    void workerThatCannotStart();
    void foreignModelLeavesWorkerModel();
    void foreignModelDuringTask();
    void destroyedUnderDialog_data();
    void destroyedUnderDialog();
    void exportWritesEveryLine();
    void exportFailureKeepsList();
    void exportOverFileSizeLimit();
    void exportHugeLine();
    void longRowsPaintAsUsual_data();
    void longRowsPaintAsUsual();
    void saveDialogStart_data();
    void saveDialogStart();
    void foldersRememberedAcrossForms();
    void openDialogStartsUnchosen_data();
    void openDialogStartsUnchosen();
    void typedNameLeavesNoPopup();
    void fileDialogSize();

    void undoRedo_data();
    void undoRedo();
    void undoSeveralDeep();
    void undoRefusedWhileBusy();
    void historyDroppedForMemory();
    void commandRefusedForMemory();
    void historyLeavesHeadroom();
    void destroyedWithHistory();
    void historyMenuTexts();
    void excludeList_data();
    void excludeList();
    void checkNumbers();
    void regionStats();

    void followsLanguage();
    void exitsAfterDiscard();

private:
    // Stands in for the user's home and is removed with the test object. Apart from the settings
    // folder, init() leaves its content alone.
    QTemporaryDir m_home;
    // Where the file dialogs are expected to start when no folder is remembered. It is looked up
    // once, after the environment points at the temporary home.
    QString m_desktop;
    SettingsSandbox m_sandbox;
};

// Run as exitsAfterDiscard()'s child, the program hands the library lists to free, with and
// without an application object, and ends.
void tst_FormNumProcess::initMain()
{
    // Only the child process started by exitsAfterDiscard() has this variable. In an ordinary run
    // the function returns here and the tests go ahead.
    if (!qEnvironmentVariableIsSet("VRXNUM_TEST_DISCARD_AND_EXIT"))
        return;
    {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are declared before it in the same block and outlive it.
        int argc = 1;
        char name[] = "tst_formnumprocess";
        char *argv[] = { name, nullptr };
        QCoreApplication app(argc, argv);
        ListDiscarder::discard(numberedLines(200000));
    }
    // The application object is gone by now, so this list is handed over without one. Two hundred
    // thousand lines give the freeing thread real work at the moment the process starts to end.
    ListDiscarder::discard(numberedLines(200000));
    // Ends the child here, so no test runs in it. Unlike an abrupt end, std::exit() runs the
    // static destructors, and that is the stage the parent checks does come to an end.
    std::exit(0);
}

void tst_FormNumProcess::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Remembered folders and the desktop live in a home of our own, not the user's.
    qputenv("HOME", m_home.path().toLocal8Bit());
    // Set along with HOME because, on Linux, this variable takes precedence over the .config
    // folder below HOME. Without it, a value inherited from the user's session would send the
    // remembered folders to the user's real settings.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral(".config")).toLocal8Bit());
    qunsetenv("XDG_DESKTOP_DIR");
    // Must come after the variables above, since on Linux the answer is derived from them. Asked
    // earlier, it would name the user's own desktop.
    m_desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
#ifdef Q_OS_WIN
    // The registry, in a key of this run's own; the desktop is the user's known folder, which
    // the tests only name.
    QVERIFY2(m_sandbox.errorString().isEmpty(), qPrintable(m_sandbox.errorString()));
#else
    // A guard for the whole run: when the desktop does not lie in the temporary home, a failure
    // here stops the tests before one of them creates a folder or file outside it.
    QVERIFY(m_desktop.startsWith(m_home.path()));
#endif
    QVERIFY(QDir().mkpath(m_desktop));
    // Makes Qt use its own file dialogs. Those are widgets of this process, so the driver can find
    // their name field, select a file or resize them, which a dialog drawn by the system does not
    // allow.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void tst_FormNumProcess::init()
{
    // Drops the folders remembered by the previous test or data row. Without this, tests that
    // expect a dialog to start on the desktop would depend on what ran before them.
    QDir(m_home.filePath(QStringLiteral(".config"))).removeRecursively();
    m_sandbox.clear();
    // saveDialogStart() sets these two, and they decide where an export starts. Clearing them
    // before each test keeps them out of the others, also on systems that define them for every
    // session.
    qunsetenv("HOMEDRIVE");
    qunsetenv("HOMEPATH");
}

// Pins the object names, the order of the widgets and their captions. The other tests reach the
// widgets by these names, so a failure here explains many failures elsewhere.
void tst_FormNumProcess::widgetTree()
{
    Fixture f;
    QCOMPARE(f.form->objectName(), QStringLiteral("FormNumProcess"));
    QCOMPARE(f.form->size(), QSize(894, 454));
    QCOMPARE(f.form->windowTitle(), QStringLiteral("Form"));

    auto *column = qobject_cast<QVBoxLayout *>(f.form->layout());
    QVERIFY(column);
    QCOMPARE(column->objectName(), QStringLiteral("verticalLayout"));
    // The commands beyond the first two rows have a row of their own below them.
    const QStringList rows { "horizontalLayout",  "horizontalLayout_3", "horizontalLayout_4",
                             "listView",          "labelCount",         "progressBar",
                             "horizontalLayout_2" };
    // Compared before the loop, because itemAt() gives null for an index past the end and the loop
    // uses its result unchecked.
    QCOMPARE(column->count(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        QLayoutItem *item = column->itemAt(i);
        // A layout and a widget share no base class but QObject that has a name, so one branch is
        // cast to let the conditional expression have a single type.
        QObject *object = item->layout() ? static_cast<QObject *>(item->layout()) : item->widget();
        QCOMPARE(object->objectName(), rows.at(i));
    }

    const QList<QPair<QString, QStringList>> buttonRows {
        { "horizontalLayout",
          { "导入文件", "提取号码", "提取EMAIL地址", "提取网址", "查找/替换" } },
        { "horizontalLayout_3", { "加前缀", "加后缀", "去前缀", "去后缀", "删除空行" } },
        { "horizontalLayout_4", { "去重", "排除名单…", "号码检查", "归属地统计" } },
    };
    for (const auto &[name, captions] : buttonRows) {
        auto *row = f.form->findChild<QHBoxLayout *>(name);
        QVERIFY(row);
        // A row short of buttons ends in a spacer.
        QCOMPARE(row->count() - (row->itemAt(row->count() - 1)->spacerItem() ? 1 : 0),
                 captions.size());
        // A spacer, if there is one, is the last item, so each index below the number of captions
        // belongs to a button. With its four captions, horizontalLayout_4 passes with four items,
        // or with five when the last is the spacer.
        for (int i = 0; i < captions.size(); ++i)
            QCOMPARE(qobject_cast<QPushButton *>(row->itemAt(i)->widget())->text(), captions.at(i));
    }
    QCOMPARE(f.child("pushButtonExtactNum")->text(), QStringLiteral("提取号码"));

    auto *bottom = f.form->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_2"));
    QCOMPARE(bottom->count(), 2);
    QSpacerItem *spacer = bottom->itemAt(0)->spacerItem();
    QVERIFY(spacer);
    QCOMPARE(spacer->sizeHint(), QSize(40, 20));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(bottom->itemAt(1)->widget(), f.child("pushButtonExport"));
    QCOMPARE(f.child("pushButtonExport")->text(), QStringLiteral("导出"));

    // The state of a form that has had no list: no model at all rather than an empty one, a count
    // of 0, and the bar at rest with the range 0 to 100. Tests check for that same range to see
    // that a task has ended.
    QCOMPARE(f.child<QListView>("listView")->model(), nullptr);
    QCOMPARE(f.count(), QStringLiteral("共0行"));
    auto *bar = f.child<QProgressBar>("progressBar");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
}

// Compares the form's own entries in the meta-object with a fixed list, in order. Connections made
// by name or by signature string depend on these, and the compiler does not notice when one
// changes.
void tst_FormNumProcess::slotTable()
{
    const QMetaObject &meta = FormNumProcess::staticMetaObject;
    QCOMPARE(meta.superClass(), &QWidget::staticMetaObject);
    // The offset is the number of inherited methods, so the difference counts the form's own
    // signals, slots and invokable methods. A new one of either kind makes this fail, even if it
    // comes after the fifteen listed.
    QCOMPARE(meta.methodCount() - meta.methodOffset(), 15);
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());

    const QStringList signatures {
        "onDataRead(NumberModel*)",
        "onNumberProcessed(NumberModel*)",
        "onProgressMax(int)",
        "onProgressCur(int)",
        "on_pushButtonImportFile_clicked()",
        "on_pushButtonExtactNum_clicked()",
        "on_pushButtonEmail_clicked()",
        "on_pushButtonUrl_clicked()",
        "on_pushButtonAddPrefix_clicked()",
        "on_pushButtonAddSuffix_clicked()",
        "on_pushButtonRemovePrefix_clicked()",
        "on_pushButtonRemoveSuffix_clicked()",
        "on_pushButtonRemoveBlankRow_clicked()",
        "on_pushButtonFindReplace_clicked()",
        "on_pushButtonExport_clicked()",
    };
    for (int i = 0; i < signatures.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(QString::fromLatin1(method.methodSignature()), signatures.at(i));
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        // The indexes follow the list above: 0 and 1 are public and take "model", 2 and 3 are
        // public and take "value", and those from 4 on are private without a parameter. For these,
        // value(0) on the empty list gives an empty name instead of reading past the end.
        QCOMPARE(method.access(), i < 4 ? QMetaMethod::Public : QMetaMethod::Private);
        const QByteArray parameter = i < 2 ? "model" : i < 4 ? "value" : "";
        QCOMPARE(method.parameterNames().value(0), parameter);
    }
}

void tst_FormNumProcess::destroyedLogLine()
{
    const MessageCapture log(isDestroyedLine);
    {
        // The inner block ends the fixture before the log is read, since the line is written while
        // the form is being destroyed.
        Fixture f;
        f.load(numberedLines(3));
    }
    // Joined by line breaks so that the expression below checks the number of lines too. Its ^ and
    // $ stand for the whole text here, so a second captured line makes the match fail.
    const QString logLine = log.texts().join(QLatin1Char('\n'));

    static const QRegularExpression format(
            QStringLiteral(R"(^"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d" FormNumProcess Destroyed\. $)"));
    QVERIFY2(format.match(logLine).hasMatch(), qPrintable(logLine));
}

// Two rows for each button, one on a form that was given no list and one after an import without
// lines. The first has no model, the second a model with nothing in it, and both must be refused
// alike.
void tst_FormNumProcess::emptyListRefused_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("imported");
    for (const char *button : listButtons) {
        QTest::newRow(button) << QString::fromLatin1(button) << false;
        QTest::addRow("%s after empty import", button) << QString::fromLatin1(button) << true;
    }
}

void tst_FormNumProcess::emptyListRefused()
{
    QFETCH(QString, button);
    QFETCH(bool, imported);

    Fixture f;
    if (imported)
        f.load({});
    ModalDriver driver;
    // The second click shows that the refusal did not claim the gate. If it had, the second box
    // would be the busy message.
    for (int click = 0; click < 2; ++click)
        f.child(button.toLatin1())->click();

    // Only the empty-list box, both times: the first refusal claimed nothing.
    QCOMPARE(driver.seen().size(), 2);
    for (const SeenDialog &dialog : driver.seen()) {
        QCOMPARE(dialog.kind, QStringLiteral("message"));
        QCOMPARE(dialog.icon, QMessageBox::Critical);
        QCOMPARE(dialog.title, QStringLiteral("提示"));
        QCOMPARE(dialog.text, QStringLiteral("要处理的数据为空！"));
        QCOMPARE(dialog.parent, f.form);
    }
}

// Each row names the button, the prompts expected in order, the answers for them, the list before
// and the list after. A row may have fewer answers than prompts: the missing ones accept the value
// the dialog opens with.
void tst_FormNumProcess::commands_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("expected");

    // One list for several commands: two numbers on one line, an empty line, an address and two
    // links on one line, and five digits that are too few for a number. Extracting numbers
    // therefore turns four lines into two.
    const QStringList mixed { "tel 13812345678, 13912345678", "", "a@b.cn see x://y, z://w",
                              "  12345" };
    QTest::newRow("extract numbers") << "pushButtonExtactNum" << QStringList() << QVariantList()
                                     << mixed << QStringList { "13812345678", "13912345678" };
    QTest::newRow("extract e-mail") << "pushButtonEmail" << QStringList() << QVariantList() << mixed
                                    << QStringList { "a@b.cn" };
    QTest::newRow("extract urls") << "pushButtonUrl" << QStringList() << QVariantList() << mixed
                                  << QStringList { "x://y,", "z://w" };
    // Finding nothing counts as success: the list becomes empty and the usual box appears, rather
    // than an error that keeps the old lines.
    QTest::newRow("nothing found") << "pushButtonUrl" << QStringList() << QVariantList()
                                   << QStringList { "plain" } << QStringList();
    // The first of equal lines stays in its place, and an empty line is treated like any other, so
    // of the two empty lines one remains.
    QTest::newRow("remove duplicates")
            << "pushButtonDedup" << QStringList() << QVariantList()
            << QStringList { "b", "a", "", "b", "a", "", "c" } << QStringList { "b", "a", "", "c" };
    QTest::newRow("delete blank lines")
            << "pushButtonRemoveBlankRow" << QStringList() << QVariantList() << mixed
            << QStringList { mixed.at(0), mixed.at(2), mixed.at(3) };
    QTest::newRow("add prefix") << "pushButtonAddPrefix" << QStringList { "请输入要添加的前缀" }
                                << QVariantList { "ab" } << QStringList { "12345", "" }
                                << QStringList { "ab12345", "ab" };
    QTest::newRow("add empty prefix")
            << "pushButtonAddPrefix" << QStringList { "请输入要添加的前缀" } << QVariantList { "" }
            << QStringList { "12345" } << QStringList { "12345" };
    QTest::newRow("add suffix") << "pushButtonAddSuffix" << QStringList { "请输入要添加的后缀" }
                                << QVariantList { "ab" } << QStringList { "12345", "" }
                                << QStringList { "12345ab", "ab" };
    // Taking 3 characters off leaves "45" of "12345" and an empty line of "123". The line "12" is
    // shorter than the count and stays as it is, and no line is dropped.
    QTest::newRow("remove prefix")
            << "pushButtonRemovePrefix" << QStringList { "去前缀的位数" } << QVariantList { 3 }
            << QStringList { "12345", "123", "12" } << QStringList { "45", "", "12" };
    // No answer is given, so the dialog is accepted with the value it opens with. That is 1, which
    // turns "12345" into "2345".
    QTest::newRow("remove prefix unchanged count")
            << "pushButtonRemovePrefix" << QStringList { "去前缀的位数" } << QVariantList {}
            << QStringList { "12345" } << QStringList { "2345" };
    QTest::newRow("remove suffix")
            << "pushButtonRemoveSuffix" << QStringList { "去后缀的位数" } << QVariantList { 3 }
            << QStringList { "12345", "123", "12" } << QStringList { "12", "", "12" };
    // The search respects case: in "Aaa" the two small letters are replaced and the capital stays,
    // giving "Abb".
    QTest::newRow("find and replace")
            << "pushButtonFindReplace"
            << QStringList { "请输入要查找的字符串", "请输入要替换后的字符串" }
            << QVariantList { "a", "b" } << QStringList { "Aaa", "xyz" }
            << QStringList { "Abb", "xyz" };
    // An empty search text matches before, between and after the characters, so "ab" becomes
    // "-a-b-" and the empty line becomes "-". The command accepts it instead of treating it as a
    // cancelled dialog.
    QTest::newRow("find empty text")
            << "pushButtonFindReplace"
            << QStringList { "请输入要查找的字符串", "请输入要替换后的字符串" }
            << QVariantList { "", "-" } << QStringList { "ab", "" } << QStringList { "-a-b-", "-" };
}

void tst_FormNumProcess::commands()
{
    QFETCH(QString, button);
    QFETCH(QStringList, prompts);
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, expected);

    Fixture f;
    f.load(lines);
    NumberModel *model = f.shownModel();
    QVERIFY(model);

    ModalDriver driver;
    // value(i) gives an invalid QVariant past the end of the answers, which tells the driver to
    // accept the dialog without changing its value.
    for (int i = 0; i < prompts.size(); ++i)
        driver.answer(true, answers.value(i));
    QVERIFY(f.clickAndWait(button.toLatin1(), driver, int(prompts.size()) + 1));

    for (int i = 0; i < prompts.size(); ++i) {
        const SeenDialog &dialog = driver.seen().at(i);
        QCOMPARE(dialog.title, QStringLiteral("号码处理"));
        QCOMPARE(dialog.text, prompts.at(i));
        // The input dialogs have no parent, whereas the result box below belongs to the form.
        QCOMPARE(dialog.parent, nullptr);
        if (dialog.kind == QLatin1String("text"))
            QCOMPARE(dialog.value, int(QLineEdit::Normal));
    }
    const SeenDialog &done = driver.seen().last();
    QCOMPARE(done.kind, QStringLiteral("message"));
    QCOMPARE(done.icon, QMessageBox::Information);
    QCOMPARE(done.title, QStringLiteral("提示"));
    QCOMPARE(done.text, QStringLiteral("操作成功!"));
    QCOMPARE(done.parent, f.form);

    // The same model object is still on show after the command, so the view, its selection model
    // and pointers held by a host stay attached while the lines change.
    QCOMPARE(f.shownModel(), model);
    QCOMPARE(model->getNumberList(), expected);
    QCOMPARE(f.count(), QStringLiteral("共%1行").arg(expected.size()));
    auto *bar = f.child<QProgressBar>("progressBar");
    // The bar is back at its resting state: a range up to 100 and no progress, whatever range the
    // task used.
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
}

// cancelAt is the position of the dialog to cancel, and those before it are accepted. Find and
// replace has two rows, since either of its dialogs may be the one cancelled.
void tst_FormNumProcess::cancelledDialogFreesGate_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("cancelAt");

    QTest::newRow("add prefix") << "pushButtonAddPrefix" << 0;
    QTest::newRow("add suffix") << "pushButtonAddSuffix" << 0;
    QTest::newRow("remove prefix") << "pushButtonRemovePrefix" << 0;
    QTest::newRow("remove suffix") << "pushButtonRemoveSuffix" << 0;
    QTest::newRow("find") << "pushButtonFindReplace" << 0;
    QTest::newRow("replacement") << "pushButtonFindReplace" << 1;
    QTest::newRow("export") << "pushButtonExport" << 0;
    QTest::newRow("import") << "pushButtonImportFile" << 0;
}

void tst_FormNumProcess::cancelledDialogFreesGate()
{
    QFETCH(QString, button);
    QFETCH(int, cancelAt);

    Fixture f;
    const QStringList lines { "12345", "" };
    f.load(lines);
    ModalDriver driver;
    for (int i = 0; i < cancelAt; ++i)
        driver.answer(true, QStringLiteral("1"));
    driver.answer(false);
    f.child(button.toLatin1())->click();

    // One more than the accepted dialogs means the command stopped at the cancelled one, with no
    // further dialog and no result box.
    QCOMPARE(driver.seen().size(), cancelAt + 1);
    QCOMPARE(f.shownModel()->getNumberList(), lines);
    QCOMPARE(f.count(), QStringLiteral("共2行"));
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);

    // The gate is free again: the next command runs instead of being refused as busy.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, cancelAt + 2));
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "12345" });
}

void tst_FormNumProcess::countDialogRange()
{
    Fixture f;
    // Longer than the largest count, so the limit shows in the result: 101 is cut to 100, and 120
    // - 100 leaves 20 characters. Without the limit 19 would remain.
    f.load({ QString(120, QLatin1Char('x')) });
    ModalDriver driver;
    // Typing outside the range is not possible: the spin box clamps it.
    driver.answer(true, 101, [](QWidget *dialog) {
        // Runs while the dialog is open, before the driver enters its answer. The 0 tests the
        // lower limit and the 101 queued with it the upper one.
        auto *spin = dialog->findChild<QSpinBox *>();
        QVERIFY(spin);
        spin->setValue(0);
        QCOMPARE(spin->value(), 1);
    });
    QVERIFY(f.clickAndWait("pushButtonRemoveSuffix", driver, 2));

    const SeenDialog &dialog = driver.seen().first();
    QCOMPARE(dialog.kind, QStringLiteral("int"));
    QCOMPARE(dialog.minimum, 1);
    QCOMPARE(dialog.maximum, 100);
    QCOMPARE(dialog.value, 1);
    QCOMPARE(dialog.step, 1);
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { QString(20, QLatin1Char('x')) });
}

void tst_FormNumProcess::busyWhileClaimed()
{
    Fixture f;
    f.load({ "13812345678" });
    ModalDriver driver;
    // While the prefix dialog is open, the gate is claimed: other commands are refused.
    driver.answer(false, {}, [&](QWidget *) {
        // Both clicks happen inside the open prefix dialog, and their busy boxes are closed before
        // this callback returns. The driver has no answer queued for those boxes and closes them
        // by itself.
        f.child("pushButtonExtactNum")->click();
        f.child("pushButtonImportFile")->click();
    });
    f.child("pushButtonAddPrefix")->click();
    QTRY_COMPARE(driver.seen().size(), 3);

    const QString busy = busyText();
    // The inner boxes come first in the list because they were finished first. The prefix dialog
    // that surrounds them is recorded last.
    QCOMPARE(driver.seen().at(0).kind, QStringLiteral("message"));
    QCOMPARE(driver.seen().at(0).text, busy);
    QCOMPARE(driver.seen().at(0).icon, QMessageBox::Information);
    QCOMPARE(driver.seen().at(0).parent, f.form);
    QCOMPARE(driver.seen().at(1).text, busy);
    QCOMPARE(driver.seen().at(2).text, QStringLiteral("请输入要添加的前缀"));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "13812345678" });
}

void tst_FormNumProcess::busyWhileRunning()
{
    Fixture f;
    // The placeholder is filled with at least four digits, so the first line is "tel 13800000000"
    // and each line holds one number of 11 digits. The extraction therefore returns as many lines
    // as it was given.
    const QStringList lines = numberedLines(5000, QStringLiteral("tel 1380000%1"));
    f.load(lines);
    ModalDriver driver;
    // This command asks nothing, so its click returns with the worker started. The second click
    // follows without the event loop having run, which makes the overlap certain however fast the
    // worker is.
    f.child("pushButtonExtactNum")->click();
    // No event has been handled since the start, so the worker's completion cannot have freed
    // the gate yet.
    f.child("pushButtonAddPrefix")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);

    // The worker may finish while the busy box is open, so the two boxes come in either order.
    QCOMPARE(texts(driver), QSet<QString>({ busyText(), QStringLiteral("操作成功!") }));
    QCOMPARE(f.shownModel()->getNumberCount(), lines.size());
    QCOMPARE(f.shownModel()->getNumberList().first(), QStringLiteral("13800000000"));
}

// The bar follows a flood of values with the latest one, and a value still on its way never
// overwrites the reset at the end of the task.
void tst_FormNumProcess::progressShowsLatest()
{
    Fixture f;
    auto *bar = f.child<QProgressBar>("progressBar");
    f.form->onProgressMax(100000);
    // Called directly in a tight loop, as a quick worker would flood the slot. The bar need not
    // show each value, but it must arrive at the last one once the event loop runs again.
    for (int value = 1; value <= 70000; ++value)
        f.form->onProgressCur(value);
    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), 70000, TaskTimeout);
    QCOMPARE(bar->maximum(), 100000);

    // This value is still waiting to be shown when load() ends the task on the next line. It has
    // to be discarded, so that the bar stays at the 0 the end of the task set.
    f.form->onProgressCur(90000);
    f.load({ QStringLiteral("done") });
    // Timers go off in the order they are due: once this one has, so has the form's own for the
    // value on its way, however late the event loop gets to them.
    bool later = false;
    QTimer::singleShot(100, [&later] { later = true; });
    QTRY_VERIFY_WITH_TIMEOUT(later, TaskTimeout);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);
}

void tst_FormNumProcess::destroyDuringTask_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("processing") << "pushButtonExtactNum";
    QTest::newRow("import") << "pushButtonImportFile";
}

void tst_FormNumProcess::destroyDuringTask()
{
    QFETCH(QString, button);

    const QString path = m_home.filePath(QStringLiteral("big.txt"));
    // Two million lines keep the worker busy well past the click, so that the fixture goes while
    // the task is running.
    const QStringList lines = numberedLines(2000000, QStringLiteral("tel 1380%1 and more text"));
    QVERIFY(writeFile(path, utf8Lines(lines)));

    const MessageCapture log(isDestroyedLine);
    {
        Fixture f;
        f.load(lines);
        ModalDriver driver;
        // Queued for both rows, though only the import opens a file dialog. For the extraction the
        // answer stays unused, which the count two lines below confirms.
        driver.answer(true, path);
        f.child(button.toLatin1())->click();
        // The block ends right after this. The driver was declared after the fixture and so goes
        // first: while the form is being destroyed nobody answers dialogs, and one that opened
        // then would be stuck.
        QCOMPARE(driver.seen().size(), button.contains(QLatin1String("Import")) ? 1 : 0);
    }
    // The form went only after its worker: one log line, and no dialog was left behind.
    QCOMPARE(destroyedCount(log), 1);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void tst_FormNumProcess::importAndReimport()
{
    const QString first = m_home.filePath(QStringLiteral("lists/first.txt"));
    const QString second = m_home.filePath(QStringLiteral("lists/second.txt"));
    QVERIFY(QDir().mkpath(QFileInfo(first).absolutePath()));
    const QStringList lines = numberedLines(1234);
    QVERIFY(writeFile(first, utf8Lines(lines)));
    // Four lines, the last without a line break. The empty line and the blanks around "b" must
    // come through unchanged, since an import does not trim or filter.
    QVERIFY(writeFile(second, "a\n\n  b  \nb"));

    Fixture f;
    ModalDriver driver;
    driver.answer(true, first);
    f.child("pushButtonImportFile")->click();
    // A range of 0 to 0 makes QProgressBar show a busy animation, for as long as the size of the
    // work is unknown. It is checked before the event loop runs again, so the end of the import
    // cannot have reset it yet.
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共1234行"), TaskTimeout);

    QCOMPARE(driver.seen().size(), 1);
    const SeenDialog &dialog = driver.seen().first();
    QCOMPARE(dialog.kind, QStringLiteral("file"));
    QCOMPARE(dialog.title, QStringLiteral("导入文件"));
    QCOMPARE(dialog.filter, QStringLiteral("Text Files (*.txt)"));
    // For a file dialog the driver's text is the folder it started in. No folder is remembered
    // yet, so this is the desktop.
    QCOMPARE(dialog.text, m_desktop);
    QCOMPARE(dialog.parent, f.form);

    NumberModel *model = f.shownModel();
    QVERIFY(model);
    // The model offers its rows to the view in portions of 500, so rowCount() is not the size of
    // the list. getNumberList() and the count label cover all 1234 lines.
    QCOMPARE(model->rowCount(), 500);
    QCOMPARE(model->getNumberList(), lines);
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);

    driver.answer(true, second);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共4行"), TaskTimeout);
    QCOMPARE(driver.seen().size(), 2);
    // The second dialog starts in the folder of the file chosen before. That folder was made for
    // this test, so it cannot be mistaken for the desktop.
    QCOMPARE(driver.seen().at(1).text, QFileInfo(first).absolutePath());
    // A later import fills the model that is already on show instead of bringing a new one.
    QCOMPARE(f.shownModel(), model);
    QCOMPARE(model->getNumberList(), QStringList({ "a", "", "  b  ", "b" }));
}

void tst_FormNumProcess::importRefusedDuringRun()
{
    Fixture f;
    f.load(numberedLines(5000, QStringLiteral("tel 1380000%1")));
    ModalDriver driver;
    // Neither click opens a dialog: the first command asks nothing and the import is refused
    // before its file dialog. The two boxes are therefore the busy message and the result of the
    // running command.
    f.child("pushButtonRemoveBlankRow")->click();
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);
    QCOMPARE(texts(driver), QSet<QString>({ busyText(), QStringLiteral("操作成功!") }));
}

void tst_FormNumProcess::importEmptyFile()
{
    const QString path = m_home.filePath(QStringLiteral("empty.txt"));
    QVERIFY(writeFile(path, QByteArray()));

    Fixture f;
    f.load({ QStringLiteral("old") });
    ModalDriver driver;
    driver.answer(true, path);
    f.child("pushButtonImportFile")->click();
    // An empty file is a valid import: it replaces the old line with an empty list. That sets it
    // apart from a cancelled or failed import, after which the old list stays.
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共0行"), TaskTimeout);

    // No message, and the gate is free again: the next click opens the dialog.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(f.shownModel()->rowCount(), 0);
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);
    driver.answer(false);
    f.child("pushButtonImportFile")->click();
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(1).kind, QStringLiteral("file"));
}

void tst_FormNumProcess::importCancelKeepsList()
{
    Fixture f;
    f.load({ "kept" });
    ModalDriver driver;
    // The bar's range is checked below as well as the list, because an import switches it to the
    // busy animation, and a cancelled one must not leave it that way.
    driver.answer(false);
    f.child("pushButtonImportFile")->click();
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "kept" });
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);
}

void tst_FormNumProcess::importUnreadableKeepsList()
{
    const QString path = m_home.filePath(QStringLiteral("vanishing.txt"));
    QVERIFY(writeFile(path, "new\n"));

    Fixture f;
    f.load({ "kept" });
    ModalDriver driver;
    // The file goes away once chosen, before the worker can open it.
    driver.answer(true, path, [&](QWidget *dialog) {
        // The file must still exist when the dialog accepts it, and fileSelected is sent just
        // after that. Removing it in this signal puts the loss between the choice and the worker's
        // attempt to open it.
        connect(qobject_cast<QFileDialog *>(dialog), &QFileDialog::fileSelected, dialog,
                [path] { QFile::remove(path); });
    });
    f.child("pushButtonImportFile")->click();
    // The first of the two is the file dialog, the second the message about the failure. A
    // successful import shows no box, so the second one can come from nothing else.
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);

    const SeenDialog &box = driver.seen().at(1);
    QCOMPARE(box.kind, QStringLiteral("message"));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Information);
    QVERIFY2(box.text.startsWith(QStringLiteral("无法打开文件")), qPrintable(box.text));
    QVERIFY(box.text.contains(QFileInfo(path).fileName()));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "kept" });
    QCOMPARE(f.count(), QStringLiteral("共1行"));
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);

    // The gate is free again.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 3));
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
}

// A later import reads into the model on show; when reading fails after the file opened, the
// list on show stays.
// What most customer lists are: a spreadsheet, which read as text would be lines of garbage.
void tst_FormNumProcess::importOfSpreadsheetRefused()
{
    const QString path = m_home.filePath(QStringLiteral("客户.xlsx"));
    // The length is given because the data contains zero bytes, at the first of which a plain C
    // string would end. The file is refused for its content, and the message names the ZIP format
    // it recognised.
    QVERIFY(writeFile(path, QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14)));

    Fixture f;
    f.load({ "kept" });
    ModalDriver driver;
    driver.answer(true, path);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);

    QCOMPARE(
            driver.seen().at(1).text,
            QStringLiteral("文件“%1”不是文本文件，看起来是ZIP格式的文件（如Excel的.xlsx、Word的"
                           ".docx）。请在原来的程序中把它另存为文本文件（.txt）或CSV文件后再导入。")
                    .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(f.list(), QStringList { "kept" });
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 3));
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
}

// GBK lines that pass for UTF-8 among GBK lines that do not are read as GBK, and said to be.
void tst_FormNumProcess::importSaysWhatItReadAsGbk()
{
    if (!chineseCodePage())
        QSKIP("GB18030 is not the fallback encoding here");
    const QString path = m_home.filePath(QStringLiteral("mixed.txt"));
    // The first line holds Chinese as UTF-8, the rest is GB18030. In that encoding 你 is C4 E3,
    // which is not valid UTF-8, so the file cannot be read as UTF-8 throughout. The bytes of 时为
    // and 学同 happen to form valid UTF-8 pairs, and these are the 2 lines the message counts.
    QVERIFY(writeFile(path,
                      QStringLiteral(u"号码 13800000000\n").toUtf8()
                              + gb18030(QStringLiteral(u"你好\n时为\n学同\n"))));

    Fixture f;
    ModalDriver driver;
    driver.answer(true, path);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);

    QCOMPARE(
            driver.seen().at(1).text,
            QStringLiteral("已导入。其中2行虽然也能按UTF-8读取，但已按GB18030读成中文，与文件中其他"
                           "不是UTF-8的行一致。"));
    QCOMPARE(f.list(),
             QStringList({ QStringLiteral(u"号码 13800000000"), QStringLiteral(u"你好"),
                           QStringLiteral(u"时为"), QStringLiteral(u"学同") }));
}

// The failure must come from reading, not from opening. On Linux a process may open its own memory
// file, but a read from its start fails because nothing is mapped there.
void tst_FormNumProcess::importReadErrorKeepsList()
{
#ifdef Q_OS_LINUX
    const QString list = m_home.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFile(list, "a\nb\n"));
    const QString unreadable = QStringLiteral("/proc/self/mem");

    Fixture f;
    ModalDriver driver;
    driver.answer(true, list);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共2行"), TaskTimeout);

    driver.answer(true, unreadable);
    f.child("pushButtonImportFile")->click();
    // Two file dialogs and the failure message. The successful first import added no box of its
    // own.
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 3, TaskTimeout);

    const SeenDialog &box = driver.seen().at(2);
    QCOMPARE(box.kind, QStringLiteral("message"));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QVERIFY2(box.text.startsWith(QStringLiteral("读取文件“%1”失败：").arg(unreadable)),
             qPrintable(box.text));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList({ "a", "b" }));
    QCOMPARE(f.count(), QStringLiteral("共2行"));
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);
#else
    QSKIP("Needs a file that opens but cannot be read");
#endif
}

void tst_FormNumProcess::importRefusedForMemory()
{
    const QString path = m_home.filePath(QStringLiteral("list.txt"));
    QVERIFY(writeFile(path, utf8Lines(numberedLines(1000))));
    // The probe is a default that a form takes over when it is made, so it is set just before the
    // fixture and cleared just after. Left in place, it would make later tests refuse their
    // imports too.
    ImportFilePrivate::setDefaultMemoryProbe([] { return qint64(50000); });
    Fixture f;
    ImportFilePrivate::setDefaultMemoryProbe({});
    f.load({ "kept" });
    // The import needs 98,000 bytes and the probe reports 50,000, so it is refused. The message
    // rounds the need up to 1 MB and what is available down to 0 MB, so it does not claim that
    // enough is there.
    ModalDriver driver;
    driver.answer(true, path);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 2, TaskTimeout);

    // 1000 lines of 11 digits and CR LF: 72,000 + 26,000 bytes.
    QCOMPARE(driver.seen().at(1).text,
             QStringLiteral("文件“%1”需要约1 MB内存，当前可用0 MB，无法导入")
                     .arg(QDir::toNativeSeparators(path)));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "kept" });
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);
}

// Blocks in its first read or write until the test lets it go, as a stalled network drive
// does. Made on the worker's thread, which it notes.
class StuckDevice : public QIODevice
{
public:
    // The constructor runs on the thread that asks for the device. The thread is passed out
    // through an atomic, because the test reads it from the main thread.
    StuckDevice(QSemaphore &entered, QSemaphore &release, std::atomic<QThread *> &worker)
        : m_entered(entered), m_release(release)
    {
        worker = QThread::currentThread();
    }

protected:
    // Once let go, it reports that nothing was read, so the worker can come to the end of its
    // import.
    qint64 readData(char *, qint64) override
    {
        stick();
        return 0;
    }
    // Once let go, it claims the whole block was written. Later writes pass straight through, and
    // the export can finish.
    qint64 writeData(const char *, qint64 size) override
    {
        stick();
        return size;
    }

private:
    // The exchange lets the first call through to the wait and sends later ones straight back, so
    // a single release from the test frees the worker for good. Telling the test comes before
    // waiting, otherwise the test would not learn that the worker is stuck.
    void stick()
    {
        if (m_stuck.exchange(true))
            return;
        m_entered.release();
        m_release.acquire();
    }

    // Only references are held, so the semaphores in the test must outlive the device. The test
    // makes sure of that by waiting for the worker to be gone before it returns.
    QSemaphore &m_entered;
    QSemaphore &m_release;
    std::atomic_bool m_stuck { false };
};

void tst_FormNumProcess::destroyDuringBlockedFile_data()
{
    QTest::addColumn<bool>("exporting");
    QTest::newRow("read of an import") << false;
    QTest::newRow("write of an export") << true;
}

// A read or a write that does not come back must not keep the host waiting; the worker cleans
// up after itself once it does come back.
void tst_FormNumProcess::destroyDuringBlockedFile()
{
    QFETCH(bool, exporting);

    const QString path = m_home.filePath(QStringLiteral("stalled.txt"));
    QVERIFY(writeFile(path, "13800000000\n"));
    QSemaphore entered;
    QSemaphore release;
    std::atomic<QThread *> stuck { nullptr };
    // Called on the worker's thread when the import or export opens its file. The path is ignored,
    // because each attempt gets the blocking device.
    const auto stuckDevice = [&](const QString &) {
        return std::make_unique<StuckDevice>(entered, release, stuck);
    };
    if (exporting)
        NumberProcessPrivate::setDefaultExportDevice(stuckDevice);
    else
        ImportFilePrivate::setDefaultDeviceFactory(stuckDevice);
    // Made with new so that the test chooses the moment of deletion and can act before and after
    // it. The defaults are cleared as soon as the form has taken them over.
    auto *f = new Fixture;
    NumberProcessPrivate::setDefaultExportDevice({});
    ImportFilePrivate::setDefaultDeviceFactory({});
    f->load(numberedLines(10));
    {
        ModalDriver driver;
        // The export goes to a file that does not exist yet, so no replace question comes between
        // the click and the worker.
        driver.answer(true, exporting ? m_home.filePath(QStringLiteral("new.txt")) : path);
        f->child(exporting ? "pushButtonExport" : "pushButtonImportFile")->click();
        // Waits until the worker is inside the blocked call. Deleting the form earlier could catch
        // it before the file was touched, and the test would then prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return entered.tryAcquire(); }, TaskTimeout));
    }
    // A QPointer becomes null when the thread object is deleted, which is how the test sees below
    // that the worker cleaned up after itself.
    const QPointer<QThread> worker(stuck.load());

    // The file stays blocked until the form has gone. A form that waited for it would wait
    // for ever: a rescue lets it go after a while, so that the test fails instead.
    QSemaphore deleted;
    std::atomic_bool rescued { false };
    // A separate thread, since the main one may hang in the delete below and could not rescue
    // itself. It normally ends as soon as deleted is released. Only after a full timeout does it
    // let the file go and note that it had to.
    std::thread rescue([&] {
        if (!deleted.tryAcquire(1, TaskTimeout)) {
            rescued = true;
            release.release();
        }
    });
    delete f;
    deleted.release();
    // Joined before rescued is read and before the semaphores leave their scope, since the thread
    // uses them by reference.
    rescue.join();
    QVERIFY2(!rescued, "Destroying the form waited for the blocked file");

    // The thread object still exists although the form is gone, so the form did not wait for it.
    // After the release below, the worker finishes and its object is deleted while the event loop
    // runs.
    QVERIFY(worker);
    release.release();
    QTRY_VERIFY_WITH_TIMEOUT(!worker, TaskTimeout);
}

// A model handed to the form from outside takes the place of the import worker's, which the
// worker still fills on the next import.
// A host's slip, not a crash: the list and the gate stay as they were.
void tst_FormNumProcess::nullModelIgnored()
{
    Fixture f;
    f.load({ "a", "", "b" });
    NumberModel *shown = f.shownModel();
    // Catches the warning that names the slot. The check below expects exactly one, so the mistake
    // is reported to the host without being repeated.
    const MessageCapture log([](QtMsgType type, const QString &text) {
        return type == QtWarningMsg && text.contains(QLatin1String("onDataRead"));
    });
    f.form->onDataRead(nullptr);

    QCOMPARE(log.texts().size(), 1);
    QCOMPARE(f.shownModel(), shown);
    QCOMPARE(f.count(), QStringLiteral("共3行"));
    ModalDriver driver;
    // The empty line in the list gives this command something to do. Its success shows that the
    // ignored call left the gate open and the model usable.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 1));
    QCOMPARE(driver.seen().at(0).text, QStringLiteral("操作成功!"));
    QCOMPARE(f.shownModel()->getNumberList(), (QStringList { "a", "b" }));
}

// Under a process limit (ulimit -u) the worker's thread cannot start: the form says so and opens
// its gate again, instead of waiting for ever for a task that never began.
void tst_FormNumProcess::workerThatCannotStart()
{
#ifdef Q_OS_UNIX
    if (geteuid() == 0)
        QSKIP("Root is not bound by a process limit; test.sh runs this as another user");
    Fixture f;
    f.load({ "a", "", "b" });
    ModalDriver driver;
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_NPROC, &previous), 0);
    // A copy in which the soft limit alone is lowered. The hard limit stays, and an ordinary user
    // may raise the soft one again up to it, so the old value can be restored below.
    rlimit limit = previous;
    limit.rlim_cur = 1;
    // Must be registered before the click that causes the message. The test also fails when the
    // message does not come, so a thread that did start would be noticed.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^QThread::start: ")));
    QCOMPARE(setrlimit(RLIMIT_NPROC, &limit), 0);
    f.child("pushButtonRemoveBlankRow")->click();
    // Put back before the first check, because a failing QCOMPARE leaves the function and would
    // keep the limit in force for the tests that follow.
    setrlimit(RLIMIT_NPROC, &previous);

    // The failure is reported within the click, so no waiting is needed. The second run, with the
    // limit restored, succeeds on the same form.
    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().at(0).text,
             QStringLiteral("系统无法再创建线程，任务未能开始，列表未改变"));
    QCOMPARE(f.shownModel()->getNumberList(), (QStringList { "a", "", "b" }));
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 2));
    QCOMPARE(driver.seen().at(1).text, QStringLiteral("操作成功!"));
#else
    QSKIP("Needs a process limit");
#endif
}

void tst_FormNumProcess::foreignModelLeavesWorkerModel()
{
    const QString first = m_home.filePath(QStringLiteral("first.txt"));
    const QString second = m_home.filePath(QStringLiteral("second.txt"));
    QVERIFY(writeFile(first, "a\n"));
    QVERIFY(writeFile(second, "b\nc\n"));

    Fixture f;
    ModalDriver driver;
    driver.answer(true, first);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共1行"), TaskTimeout);
    NumberModel *workerModel = f.shownModel();

    // The view now shows a model that does not come from the worker. The worker's own model must
    // stay alive meanwhile, because the next import fills it and puts it back on show.
    f.load({ QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z") });
    QCOMPARE(f.count(), QStringLiteral("共3行"));

    driver.answer(true, second);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共2行"), TaskTimeout);
    // The same object as after the first import, now with the lines of the second file.
    QCOMPARE(f.shownModel(), workerModel);
    QCOMPARE(workerModel->getNumberList(),
             (QStringList { QStringLiteral("b"), QStringLiteral("c") }));
}

// A host shows a list of its own while a task still works on the current one: the task's list
// lives on until the worker has finished, and the gate stays closed until then.
void tst_FormNumProcess::foreignModelDuringTask()
{
    Fixture f;
    // Long enough for the prefix task to be still at work when the host's list and the refused
    // command follow. No event is handled between the clicks, so its completion cannot arrive
    // there either.
    f.load(numberedLines(300000, QStringLiteral("tel 1380%1 and more text")));
    ModalDriver driver;
    driver.answer(true, QStringLiteral("86"));
    f.child("pushButtonAddPrefix")->click();

    const QStringList own { QStringLiteral("x"), QString(), QStringLiteral("z") };
    f.load(own);
    // Refused although the list on show is not the one being worked on: the gate belongs to the
    // form's running task, not to a model.
    f.child("pushButtonRemoveBlankRow")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 3, TaskTimeout);
    QCOMPARE(texts(driver),
             QSet<QString>({ QStringLiteral("请输入要添加的前缀"), busyText(),
                             QStringLiteral("操作成功!") }));
    // The finished task must not put its result over the host's list. The empty line is still
    // there, which shows that the refused command did not touch the list either.
    QCOMPARE(f.shownModel()->getNumberList(), own);
    QCOMPARE(f.count(), QStringLiteral("共3行"));

    // Once the task has ended, the next command works on the list on show.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 4));
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
    QCOMPARE(f.shownModel()->getNumberList(),
             (QStringList { QStringLiteral("x"), QStringLiteral("z") }));
    QCOMPARE(f.count(), QStringLiteral("共2行"));
}

void tst_FormNumProcess::destroyedUnderDialog_data()
{
    // The form is destroyed while the dialog at position "at" of the click is open; the ones
    // before it are answered with "answers".
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("kind");

    const QStringList lines { QStringLiteral("13812345678") };
    QTest::newRow("text input") << "pushButtonAddPrefix" << lines << QStringList() << "text";
    QTest::newRow("second text input")
            << "pushButtonFindReplace" << lines << QStringList { "1" } << "text";
    QTest::newRow("count input") << "pushButtonRemoveSuffix" << lines << QStringList() << "int";
    QTest::newRow("open file") << "pushButtonImportFile" << lines << QStringList() << "file";
    QTest::newRow("save file") << "pushButtonExport" << lines << QStringList() << "file";
    // The marker is replaced by the path of a real file when the test runs. Choosing it makes the
    // export ask about replacing, and that question is the dialog under which the form goes.
    QTest::newRow("replace question")
            << "pushButtonExport" << lines << QStringList { "<existing>" } << "message";
    QTest::newRow("empty-list box")
            << "pushButtonEmail" << QStringList() << QStringList() << "message";
    QTest::newRow("success box") << "pushButtonExtactNum" << lines << QStringList() << "message";
}

// A host may delete the form from code (a timer, a closing tab) while one of its dialogs is open.
void tst_FormNumProcess::destroyedUnderDialog()
{
    QFETCH(QString, button);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, answers);
    QFETCH(QString, kind);

    const QString existing = m_home.filePath(QStringLiteral("existing.txt"));
    // Holds 4 bytes, and the last check of the test looks at the size again: the replace question
    // went down with the form and must not count as a yes.
    QVERIFY(writeFile(existing, "old\n"));
    const MessageCapture log(isDestroyedLine);

    Fixture f;
    f.load(lines);
    QPointer<FormNumProcess> form = f.form;
    ModalDriver driver;
    for (const QString &answer : std::as_const(answers))
        driver.answer(true, answer == QLatin1String("<existing>") ? existing : answer);
    QPointer<QWidget> dialog;
    bool closedWithForm = false;
    // Runs while the form's own code is still waiting for this dialog. Once the form is deleted
    // here, that code must return without using the form or opening another dialog.
    driver.answer(false, {}, [&](QWidget *open) {
        dialog = open;
        delete form;
        // Closed means that the dialog was either deleted together with the form or at least
        // hidden. The object itself may go a little later, which the wait further down allows for.
        closedWithForm = !dialog || !dialog->isVisible();
    });
    f.child(button.toLatin1())->click();
    // For most rows the form is gone when the click returns. The success box opens later, when the
    // worker reports, so that row needs the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(!form, TaskTimeout);

    // Nothing ran after the dialog: no further dialog, and the form went once.
    QCOMPARE(driver.seen().size(), answers.size() + 1);
    QCOMPARE(driver.seen().last().kind, kind);
    QVERIFY(closedWithForm);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, TaskTimeout);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(destroyedCount(log), 1);
    QCOMPARE(QFile(existing).size(), 4);
}

void tst_FormNumProcess::exportWritesEveryLine()
{
    const QString folder = m_home.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/numbers.txt");
    // Longer than the export, which is 1234 lines of 11 digits and a two-byte line end = 16,042
    // bytes. If the old content were overwritten in place, the rest of it would remain behind the
    // new lines.
    QVERIFY(writeFile(target, QByteArray(100000, 'z')));

    Fixture f;
    const QStringList lines = numberedLines(1234);
    f.load(lines);
    QCOMPARE(f.shownModel()->rowCount(), 500);
    // The view keeps the rows it has fetched: nothing in the list changed.
    f.shownModel()->fetchMore(QModelIndex());
    // Counts resets of the model. A reset would take the view back to its first 500 rows, so the
    // check for 1000 at the end covers the same rule from the user's side.
    QSignalSpy reset(f.shownModel(), &QAbstractItemModel::modelReset);
    ModalDriver driver;
    driver.answer(true, target);
    // Choosing an existing file asks whether to replace it.
    QVERIFY(f.clickAndWait("pushButtonExport", driver, 3));

    const SeenDialog &dialog = driver.seen().at(0);
    QCOMPARE(dialog.kind, QStringLiteral("file"));
    QCOMPARE(dialog.title, QStringLiteral("导出"));
    QCOMPARE(dialog.filter, QStringLiteral("Txt Files (*.txt)"));
    // The suggested name carries the number of lines in the list. The test then chooses another
    // file, so this name is only looked at.
    QCOMPARE(QFileInfo(dialog.selection).fileName(), QStringLiteral("号码处理_1234.txt"));
    QCOMPARE(driver.seen().at(1).kind, QStringLiteral("message"));
    QCOMPARE(driver.seen().at(2).text, QStringLiteral("操作成功!"));

    QCOMPARE(readFile(target), utf8Lines(lines));
    QCOMPARE(f.shownModel()->getNumberList(), lines);
    QCOMPARE(f.count(), QStringLiteral("共1234行"));
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(f.shownModel()->rowCount(), 1000);
}

void tst_FormNumProcess::exportFailureKeepsList()
{
    // A path below a plain file cannot be created, whoever runs the test.
    const QString blocker = m_home.filePath(QStringLiteral("blocker"));
    QVERIFY(writeFile(blocker, "x"));

    Fixture f;
    f.load({ "kept" });
    ModalDriver driver;
    driver.answer(true, blocker + QStringLiteral("/out.txt"));
    QVERIFY(f.clickAndWait("pushButtonExport", driver, 2));

    const SeenDialog &box = driver.seen().last();
    QCOMPARE(box.kind, QStringLiteral("message"));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QVERIFY2(box.text.startsWith(QStringLiteral("导出失败")), qPrintable(box.text));
    QCOMPARE(f.shownModel()->getNumberList(), QStringList { "kept" });
    QCOMPARE(f.child<QProgressBar>("progressBar")->maximum(), 100);

    // After the failure the gate has to be open again. The command succeeds, and the three boxes
    // in all are the file dialog, the failure and this success.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 3));
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
}

// A file-size limit (ulimit -f) fails the export with the system's reason. SIGXFSZ keeps its
// default disposition, which ends the host at once unless the writing thread blocks it.
void tst_FormNumProcess::exportOverFileSizeLimit()
{
#ifdef Q_OS_UNIX
    const QString target = m_home.filePath(QStringLiteral("limited.txt"));
    Fixture f;
    // At 13 bytes a line the export needs 1,300,000 bytes, about twenty times the limit of 65,536
    // set below, so the failure comes in the middle of writing.
    f.load(numberedLines(100000));
    ModalDriver driver;
    driver.answer(true, target);
    rlimit previous {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limit = previous;
    limit.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept in a variable, so that the limit is restored before a check can leave the
    // function. The limit holds for the whole process and would hit the files of later tests.
    const bool answered = f.clickAndWait("pushButtonExport", driver, 2);
    setrlimit(RLIMIT_FSIZE, &previous);

    QVERIFY(answered);
    QCOMPARE(driver.seen().at(1).text,
             QStringLiteral("导出失败，列表未改变：%1").arg(qt_error_string(EFBIG)));
    // The part written before the limit was reached must not stay behind under the chosen name.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(f.shownModel()->getNumberCount(), 100000);
#else
    QSKIP("Needs a file size limit");
#endif
}

// The view shows a line of ten million characters cut short; the export writes it whole.
void tst_FormNumProcess::exportHugeLine()
{
    const QString target = m_home.filePath(QStringLiteral("huge.txt"));
    QString huge;
    // Each piece has 15 characters, so the loop stops at 666,667 pieces = 10,000,005 characters,
    // and the truncation takes off the last 5.
    huge.reserve(10000000);
    while (huge.size() < 10000000)
        huge += QStringLiteral("号码 13812345678 ");
    huge.truncate(10000000);
    const QStringList lines { QStringLiteral("before"), huge, QStringLiteral("after") };

    Fixture f;
    // Shown before the list arrives, so that the view really has to lay out and paint the huge
    // line.
    f.host.show();
    f.load(lines);
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    ModalDriver driver;
    driver.answer(true, target);
    QVERIFY(f.clickAndWait("pushButtonExport", driver, 2));
    if (chineseCodePage()) {
        QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
        // The expected bytes are the same text in the local encoding, which is UTF-8 on Linux and
        // the Chinese code page on a Chinese Windows.
        QStringEncoder local(QStringConverter::System);
        QVERIFY(readFile(target) == QByteArray(local.encode(QString::fromUtf8(utf8Lines(lines)))));
    } else {
        // Where the local code page has no Chinese, the export is UTF-8 with a mark, and says so.
        QCOMPARE(driver.seen().last().text,
                 QStringLiteral("操作成功!\n部分字符无法用本地编码保存，文件已按UTF-8（带BOM）"
                                "编码写出。"));
        QVERIFY(readFile(target) == "\xEF\xBB\xBF" + utf8Lines(lines));
    }
    QCOMPARE(f.shownModel()->getNumberList(), lines);
}

void tst_FormNumProcess::longRowsPaintAsUsual_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<double>("scrolled");
    QTest::addColumn<bool>("selected");

    // Chinese, digits, Latin letters and an emoji together, since each may come from another font
    // with other widths. An emoji takes two UTF-16 units, so lengths in characters and units
    // differ as well.
    QString cut;
    while (cut.size() < 12000)
        cut += QStringLiteral("号码 13812345678 tel 😀 ");
    const QString latin = QString(1500, QLatin1Char('x')) + QStringLiteral("end");
    for (const auto &[name, line] : { std::pair("cut short", cut), std::pair("long", latin) }) {
        // Two lines, three scroll positions and two selection states make 12 rows. The middle
        // position starts the painting inside the text, where laying out just a part of it is most
        // likely to go wrong.
        for (const double scrolled : { 0.0, 0.37, 1.0 }) {
            for (const bool selected : { false, true }) {
                QTest::addRow("%s line, scrolled %g%s", name, scrolled,
                              selected ? ", selected" : "")
                        << line << scrolled << selected;
            }
        }
    }
}

// The form lays long rows out its own way; what it shows must be what the usual way shows.
void tst_FormNumProcess::longRowsPaintAsUsual()
{
    QFETCH(QString, line);
    QFETCH(double, scrolled);
    QFETCH(bool, selected);

    Fixture f;
    f.load({ QStringLiteral("first"), line, QStringLiteral("last") });
    f.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    auto *shown = f.child<QListView>("listView");
    // The reference: a plain list view on the same model and of the same size. Whatever it paints
    // is taken as correct.
    QListView usual;
    usual.setModel(shown->model());
    usual.resize(shown->size());
    for (QListView *view : { shown, &usual }) {
        QPalette palette = view->palette();
        // At most one of the two windows can be active, and the colours of an inactive one may
        // differ, above all for a selected row. Giving the inactive group the active colours
        // removes that difference.
        for (const QPalette::ColorRole role :
             { QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText }) {
            palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
        }
        view->setPalette(palette);
        // Keeps a focus frame out of both pictures, since it would appear in just one of them.
        view->setFocusPolicy(Qt::NoFocus);
        // The range of the scroll bar is known only after the rows are laid out. Without this, the
        // position set below could be a share of a range that is not up to date.
        view->doItemsLayout();
        if (selected)
            view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select);
        QScrollBar *bar = view->horizontalScrollBar();
        bar->setValue(qRound(bar->maximum() * scrolled));
    }
    // Makes sure the line is wider than the view. With nothing to scroll, the three positions
    // would be the same and the comparison weaker.
    QVERIFY(usual.horizontalScrollBar()->maximum() > 0);
    QCOMPARE(shown->horizontalScrollBar()->maximum(), usual.horizontalScrollBar()->maximum());
    QCOMPARE(shown->viewport()->grab().toImage(), usual.viewport()->grab().toImage());
}

void tst_FormNumProcess::saveDialogStart_data()
{
    // "<home>" stands for the test's own home folder.
    QTest::addColumn<QString>("homeDrive");
    QTest::addColumn<QString>("homePath");
    QTest::addColumn<bool>("onDesktop");

    // The folder is the drive variable followed by the path variable, then DESKTOP. Either
    // variable alone is enough: with "<home>/drive" and no path the dialog starts in
    // "<home>/drive/DESKTOP". With neither set, the system's desktop folder is used.
    QTest::newRow("no variables") << QString() << QString() << true;
    QTest::newRow("home path") << QString() << "<home>/profile" << false;
    QTest::newRow("drive and path") << "<home>"
                                    << "/profile" << false;
    QTest::newRow("drive only") << "<home>/drive" << QString() << false;
}

void tst_FormNumProcess::saveDialogStart()
{
    QFETCH(QString, homeDrive);
    QFETCH(QString, homePath);
    QFETCH(bool, onDesktop);

    homeDrive.replace(QLatin1String("<home>"), m_home.path());
    homePath.replace(QLatin1String("<home>"), m_home.path());
    // An empty column leaves the variable unset rather than set to nothing. init() has already
    // removed both, so nothing carries over from the previous row.
    if (!homeDrive.isEmpty())
        qputenv("HOMEDRIVE", homeDrive.toLocal8Bit());
    if (!homePath.isEmpty())
        qputenv("HOMEPATH", homePath.toLocal8Bit());
    // The dialog shows the folder with forward slashes, whatever the separator it was given.
    const QString folder = onDesktop
            ? m_desktop
            : QDir::cleanPath(homeDrive + homePath + QDir::separator() + QStringLiteral("DESKTOP"));
    // Created before the click, because the dialog can start only in a folder that exists.
    QVERIFY(QDir().mkpath(folder));

    Fixture f;
    f.load(numberedLines(57));
    ModalDriver driver;
    driver.answer(false);
    f.child("pushButtonExport")->click();

    QCOMPARE(driver.seen().size(), 1);
    QCOMPARE(driver.seen().first().text, folder);
    QCOMPARE(driver.seen().first().selection, folder + QStringLiteral("/号码处理_57.txt"));
}

void tst_FormNumProcess::foldersRememberedAcrossForms()
{
    const QString importFolder = m_home.filePath(QStringLiteral("in"));
    const QString exportFolder = m_home.filePath(QStringLiteral("exported"));
    QVERIFY(QDir().mkpath(importFolder));
    QVERIFY(QDir().mkpath(exportFolder));
    QVERIFY(writeFile(importFolder + QStringLiteral("/a.txt"), "13812345678\n"));

    {
        // This form is gone at the end of the block. What the next one knows about the folders
        // must therefore come from the settings and not from a dialog that was kept.
        Fixture f;
        ModalDriver driver;
        driver.answer(true, importFolder + QStringLiteral("/a.txt"));
        f.child("pushButtonImportFile")->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共1行"), TaskTimeout);

        // Import remembered nothing for export.
        driver.answer(true, exportFolder + QStringLiteral("/b.txt"));
        QVERIFY(f.clickAndWait("pushButtonExport", driver, 3));
        // The export starts on the desktop although the import has just used another folder, so
        // the two are remembered separately.
        QCOMPARE(driver.seen().at(1).text, m_desktop);
        QCOMPARE(driver.seen().at(2).text, QStringLiteral("操作成功!"));
    }

    Fixture f;
    f.load(numberedLines(7));
    ModalDriver driver;
    driver.answer(false);
    driver.answer(false);
    // Both dialogs are cancelled. They show the folders remembered from the first form, and the
    // second pair of clicks below shows that cancelling did not change them.
    f.child("pushButtonImportFile")->click();
    f.child("pushButtonExport")->click();
    QCOMPARE(driver.seen().size(), 2);
    QCOMPARE(driver.seen().at(0).text, importFolder);
    QCOMPARE(driver.seen().at(1).text, exportFolder);
    QCOMPARE(driver.seen().at(1).selection, exportFolder + QStringLiteral("/号码处理_7.txt"));

    // Cancelled dialogs remembered nothing.
    driver.answer(false);
    driver.answer(false);
    f.child("pushButtonImportFile")->click();
    f.child("pushButtonExport")->click();
    QCOMPARE(driver.seen().size(), 4);
    QCOMPARE(driver.seen().at(2).text, importFolder);
    QCOMPARE(driver.seen().at(3).text, exportFolder);

    // The form's dialog, shown again, offers the name for the list now shown.
    f.load(numberedLines(9));
    driver.answer(false);
    f.child("pushButtonExport")->click();
    QCOMPARE(driver.seen().size(), 5);
    QCOMPARE(driver.seen().at(4).selection, exportFolder + QStringLiteral("/号码处理_9.txt"));
}

// The kept open dialog must not offer the name chosen at an earlier use: Open would take it in
// whatever folder the dialog starts in now.
void tst_FormNumProcess::openDialogStartsUnchosen_data()
{
    QTest::addColumn<bool>("pickCancelled");
    // In the first row the start folder moves because another form used a new one. In the second
    // the same form's dialog is moved to another folder, a file is picked there, and then it is
    // cancelled.
    QTest::newRow("folder changed by another form") << false;
    QTest::newRow("pick in another folder cancelled") << true;
}

// A name typed into the kept open dialog, completed and taken with Enter: the completion's popup
// goes with the dialog, so that the next click on the form runs its command instead of only
// closing the popup.
void tst_FormNumProcess::typedNameLeavesNoPopup()
{
    const QString folder = m_home.filePath(QStringLiteral("typed"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(writeFile(folder + QStringLiteral("/numbers.txt"), "13812345678\nx\n"));
    QVERIFY(writeFile(folder + QStringLiteral("/notes.txt"), "y\n"));

    Fixture f;
    // The form fills the host from its top left corner. The host is made large enough for the
    // whole form, so that the button clicked by mouse at the end is really inside the window.
    f.host.resize(f.form->size());
    f.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.host));
    ModalDriver driver;
    // Into the folder first, so that the dialog opens there the next time.
    driver.answer(true, folder + QStringLiteral("/notes.txt"));
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共1行"), TaskTimeout);

    bool completed = false;
    // The driver is told to cancel, but the callback itself accepts the dialog by typing a name
    // and pressing Enter. The count of two lines below shows that the typed name was taken.
    driver.answer(false, QVariant(), [&](QWidget *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *entries = dialog->findChild<QFileSystemModel *>();
        QVERIFY(name && name->completer() && entries);
        // The folder's entries arrive from another thread; the completion offers only what has
        // arrived when the text changes.
        QVERIFY(QTest::qWaitFor([&] { return entries->rowCount(entries->index(folder)) >= 2; },
                                TaskTimeout));
        // Typed in two parts, with a wait for the popup between them. Typed in one go, the name
        // could be complete before the popup had opened, and the test would miss the case it is
        // for.
        QTest::keyClicks(name, QStringLiteral("num"));
        completed = QTest::qWaitFor([&] { return name->completer()->popup()->isVisible(); },
                                    TaskTimeout);
        QTest::keyClicks(name, QStringLiteral("bers.txt"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共2行"), TaskTimeout);
    // Without a popup that really opened, the checks that none is left would hold for no reason.
    QVERIFY(completed);
    QCOMPARE(QApplication::activePopupWidget(), nullptr);

    // A click as the window system delivers it, which an open popup would take for itself.
    QPushButton *extract = f.child("pushButtonExtactNum");
    QWindow *window = f.host.windowHandle();
    // The event goes to the window, not to the button, so the position has to be in the
    // coordinates of the host.
    const QPoint at = extract->mapTo(&f.host, extract->rect().center());
    const qsizetype seen = driver.seen().size();
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), seen + 1, TaskTimeout);
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
    QCOMPARE(f.list(), QStringList { QStringLiteral("13812345678") });
}

void tst_FormNumProcess::openDialogStartsUnchosen()
{
    QFETCH(bool, pickCancelled);
    const QString a = m_home.filePath(QStringLiteral("A"));
    const QString b = m_home.filePath(QStringLiteral("B"));
    QVERIFY(QDir().mkpath(a));
    QVERIFY(QDir().mkpath(b));
    QVERIFY(writeFile(a + QStringLiteral("/a.txt"), "13812345678\n"));
    // The same name exists in both folders, with one line in A and two in B. A name left over from
    // the first import would thus be a valid choice in B, and the mistake would pass without a
    // message.
    QVERIFY(writeFile(b + QStringLiteral("/a.txt"), "13900000000\n13900000001\n"));
    QVERIFY(writeFile(b + QStringLiteral("/b.txt"), "x\ny\nz\n"));

    Fixture f;
    ModalDriver driver;
    driver.answer(true, a + QStringLiteral("/a.txt"));
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共1行"), TaskTimeout);

    if (pickCancelled) {
        driver.answer(false, QVariant(), [&](QWidget *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            files->setDirectory(b);
            files->selectFile(b + QStringLiteral("/b.txt"));
        });
        f.child("pushButtonImportFile")->click();
    } else {
        // A second form, used just to move the shared import folder to B. The first form keeps its
        // dialog from the earlier import.
        Fixture other;
        driver.answer(true, b + QStringLiteral("/b.txt"));
        other.child("pushButtonImportFile")->click();
        QTRY_COMPARE_WITH_TIMEOUT(other.count(), QStringLiteral("共3行"), TaskTimeout);
    }

    // A text that differs from an empty field, so the comparison below fails when the callback did
    // not run at all.
    QString nameShown = QStringLiteral("(not seen)");
    driver.answer(false, QVariant(), [&](QWidget *dialog) {
        nameShown = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text();
    });
    f.child("pushButtonImportFile")->click();
    QCOMPARE(driver.seen().size(), 3);
    // A cancelled visit to B leaves the start folder at A, while the completed import of the other
    // form moves it to B. In both cases the name field must be empty.
    QCOMPARE(driver.seen().last().text, pickCancelled ? a : b);
    QCOMPARE(nameShown, QString());
    QCOMPARE(f.count(), QStringLiteral("共1行"));
}

// Both file dialogs open large enough for their columns, up to two thirds of the screen, and
// keep the size the user gives them. The test runs once more on a large screen, where they open
// at least 800 by 500.
void tst_FormNumProcess::fileDialogSize()
{
    Fixture f;
    f.host.show();
    f.load(numberedLines(3));
    const QSize room = f.form->screen()->availableSize() * 2 / 3;
    // On a screen with 1920 by 1080 available the room is 1280 by 720 and the dialogs must reach
    // 800 by 500. With 800 by 600 available the room is 533 by 400, and that becomes the least
    // size.
    const QSize least = QSize(800, 500).boundedTo(room);

    const char *const buttons[] = { "pushButtonImportFile", "pushButtonExport" };
    for (const char *button : buttons) {
        const QByteArray where(button);
        // A new driver for each button, so that the dialogs are counted from zero again.
        ModalDriver driver;
        QSize opened;
        driver.answer(false, QVariant(), [&](QWidget *dialog) {
            opened = dialog->size();
            // An odd size that the form would not choose by itself. Finding exactly this one at
            // the second opening shows that the user's size was kept and not worked out again.
            dialog->resize(least + QSize(37, 23));
        });
        QSize reopened;
        driver.answer(false, QVariant(), [&](QWidget *dialog) { reopened = dialog->size(); });
        f.child(button)->click();
        f.child(button)->click();
        QCOMPARE(driver.seen().size(), 2);
        QVERIFY2(opened.width() >= least.width() && opened.height() >= least.height(),
                 where + ' ' + QByteArray::number(opened.width()) + 'x'
                         + QByteArray::number(opened.height()));
        QVERIFY2(reopened == least + QSize(37, 23), where);
    }
}

void tst_FormNumProcess::undoRedo_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QString>("name");

    // The name is the caption expected between the quotation marks of the undo and redo entries.
    // For the import the answer is a mere marker, since the test queues the path itself.
    QTest::newRow("import") << "pushButtonImportFile" << QVariantList { "<file>" } << "导入文件";
    QTest::newRow("extract numbers") << "pushButtonExtactNum" << QVariantList() << "提取号码";
    QTest::newRow("extract e-mail") << "pushButtonEmail" << QVariantList() << "提取EMAIL地址";
    QTest::newRow("extract urls") << "pushButtonUrl" << QVariantList() << "提取网址";
    QTest::newRow("find and replace")
            << "pushButtonFindReplace" << QVariantList { "138", "-" } << "查找/替换";
    QTest::newRow("add prefix") << "pushButtonAddPrefix" << QVariantList { "86" } << "加前缀";
    QTest::newRow("add suffix") << "pushButtonAddSuffix" << QVariantList { ";" } << "加后缀";
    QTest::newRow("remove prefix") << "pushButtonRemovePrefix" << QVariantList { 4 } << "去前缀";
    QTest::newRow("remove suffix") << "pushButtonRemoveSuffix" << QVariantList { 2 } << "去后缀";
    QTest::newRow("remove duplicates") << "pushButtonDedup" << QVariantList() << "去重";
    QTest::newRow("delete blank lines")
            << "pushButtonRemoveBlankRow" << QVariantList() << "删除空行";
}

// Undo and redo show the kept lists at once, with their count and first rows, by the standard
// shortcuts and without a task or a dialog.
void tst_FormNumProcess::undoRedo()
{
    QFETCH(QString, button);
    QFETCH(QVariantList, answers);
    QFETCH(QString, name);

    // Every line holds a number, an address and a link, and each seventh line is then emptied, so
    // each command in the table changes the list. The repeated empty lines give the removal of
    // duplicates its work. With 750 lines the list is also longer than the first 500 rows shown.
    QStringList lines = numberedLines(750, QStringLiteral("tel 1380000%1 a%1@b.cn x://y%1"));
    for (int i = 0; i < lines.size(); i += 7)
        lines[i].clear();
    const QString file = m_home.filePath(QStringLiteral("other.txt"));
    QVERIFY(writeFile(file, utf8Lines(numberedLines(20))));

    Fixture f;
    f.load(lines);
    ModalDriver driver;
    if (button == QLatin1String("pushButtonImportFile")) {
        driver.answer(true, file);
        f.child("pushButtonImportFile")->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.count(), QStringLiteral("共20行"), TaskTimeout);
    } else {
        QVERIFY(f.run(button.toLatin1(), driver, answers));
    }
    const QStringList after = f.list();
    // If the command had changed nothing, undo and redo could not be told apart by the lists.
    QVERIFY(after != lines);
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“" + name + "”", "-重做" }));
    const qsizetype dialogs = driver.seen().size();

    auto *view = f.child<QListView>("listView");
    f.host.show();
    f.host.activateWindow();
    // Shortcuts reach an action only in the active window, and these belong to the list view, so
    // it gets the focus as well.
    QVERIFY(QTest::qWaitForWindowActive(&f.host));
    view->setFocus();
    QTest::keySequence(view, QKeySequence::Undo);
    QCOMPARE(f.list(), lines);
    QCOMPARE(f.count(), QStringLiteral("共750行"));
    // The restored list starts again with its first portion of rows, while the count above gives
    // the whole length.
    QCOMPARE(f.shownModel()->rowCount(), 500);
    QCOMPARE(view->model(), f.shownModel());
    QCOMPARE(f.historyMenu(), QStringList({ "-撤销", "重做“" + name + "”" }));

    QTest::keySequence(view, QKeySequence::Redo);
    QCOMPARE(f.list(), after);
    QCOMPARE(f.count(), QStringLiteral("共%1行").arg(after.size()));
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“" + name + "”", "-重做" }));
    // Neither undo nor redo opened a dialog, not even the box a task ends with.
    QCOMPARE(driver.seen().size(), dialogs);
}

void tst_FormNumProcess::undoSeveralDeep()
{
    Fixture f;
    const QStringList lines { "1", "", "2" };
    f.load(lines);
    ModalDriver driver;
    QVERIFY(f.run("pushButtonRemoveBlankRow", driver));
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "a" }));
    QVERIFY(f.run("pushButtonAddSuffix", driver, { "z" }));
    // Entry i is the list before command i of names below, and the last entry is the list on show.
    // Undoing command 2, the suffix, thus leads from "a1z" to "a1", which is entry 2.
    const QList<QStringList> states { lines, { "1", "2" }, { "a1", "a2" }, { "a1z", "a2z" } };
    QCOMPARE(f.list(), states.at(3));

    QAction *undo = f.historyAction(QKeySequence::Undo);
    QAction *redo = f.historyAction(QKeySequence::Redo);
    const QStringList names { "删除空行", "加前缀", "加后缀" };
    for (int i = 2; i >= 0; --i) {
        QCOMPARE(undo->text(), "撤销“" + names.at(i) + "”");
        undo->trigger();
        QCOMPARE(f.list(), states.at(i));
        QCOMPARE(f.count(), QStringLiteral("共%1行").arg(states.at(i).size()));
    }
    QVERIFY(!undo->isEnabled());
    // From the first list, two steps forward redo the removal of blank lines and the prefix. The
    // suffix is still waiting as the next redo.
    redo->trigger();
    redo->trigger();
    QCOMPARE(f.list(), states.at(2));
    QCOMPARE(redo->text(), QStringLiteral("重做“加后缀”"));

    // A new change takes the place of what could have been redone.
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "b" }));
    QCOMPARE(f.list(), QStringList({ "ba1", "ba2" }));
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“加前缀”", "-重做" }));
    undo->trigger();
    QCOMPARE(f.list(), states.at(2));
    QCOMPARE(undo->text(), QStringLiteral("撤销“加前缀”"));
    QCOMPARE(redo->text(), QStringLiteral("重做“加前缀”"));
    // The prefix "b" replaced the suffix in the history but left the older steps alone, so a
    // second undo takes back the first prefix.
    undo->trigger();
    QCOMPARE(f.list(), states.at(1));
    // One box for the blank lines, then a dialog and a box for each of the three text commands: 1
    // + 3 x 2 = 7. The undo and redo steps added none.
    QCOMPARE(driver.seen().size(), 7);
}

void tst_FormNumProcess::undoRefusedWhileBusy()
{
    Fixture f;
    const QStringList lines = numberedLines(5000, QStringLiteral("tel 1380000%1"));
    f.load(lines);
    ModalDriver driver;
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "+" }));
    const QStringList prefixed = f.list();

    f.child("pushButtonExtactNum")->click();
    // No event has been handled since the start, so the task still holds the gate.
    f.historyAction(QKeySequence::Undo)->trigger();
    // The prefix command left two dialogs behind, its input and its result. The busy box and the
    // extraction's result follow in either order, which is why the last two are compared as a set.
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 4, TaskTimeout);
    const QSet<QString> boxes { driver.seen().at(2).text, driver.seen().at(3).text };
    QCOMPARE(boxes, QSet<QString>({ busyText(), QStringLiteral("操作成功!") }));
    QCOMPARE(f.list().size(), lines.size());
    QCOMPARE(f.list().first(), QStringLiteral("13800000000"));
    // The refused undo left no trace: the extraction is the latest step, and one undo leads back
    // to the list with the prefix.
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“提取号码”", "-重做" }));
    f.historyAction(QKeySequence::Undo)->trigger();
    QCOMPARE(f.list(), prefixed);
}

// The kept lists make room for an import or a command that would otherwise run short, oldest
// first, and stay where even all of them would not make enough.
void tst_FormNumProcess::historyDroppedForMemory()
{
    // The probe reads this variable at each call, so the test can change the available memory
    // while the form lives. It starts at 2 to the power of 40 bytes, which is more than the lists
    // here need.
    std::atomic<qint64> room { qint64(1) << 40 };
    ImportFilePrivate::setDefaultMemoryProbe(
            [&room] { return std::optional<qint64>(room.load()); });
    Fixture f;
    ImportFilePrivate::setDefaultMemoryProbe({});

    // 1000 lines of 11 digits and CR LF need 98,000 bytes; 10,000 ten times as much.
    const QString small = m_home.filePath(QStringLiteral("small.txt"));
    const QString large = m_home.filePath(QStringLiteral("large.txt"));
    QVERIFY(writeFile(small, utf8Lines(numberedLines(1000, QStringLiteral("1390000%1")))));
    QVERIFY(writeFile(large, utf8Lines(numberedLines(10000, QStringLiteral("139000%1"), 5))));
    f.load(numberedLines(1000));
    ModalDriver driver;
    // Three commands keep three lists: the plain one, the one with "x" and the one with "x" and
    // "y". The last command finds no blank line, so the list on show equals the one kept before
    // it.
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "x" }));
    QVERIFY(f.run("pushButtonAddSuffix", driver, { "y" }));
    QVERIFY(f.run("pushButtonRemoveBlankRow", driver));
    const QStringList kept = f.list();

    // The large file needs about 980,000 bytes, and the three kept lists of 1000 lines cannot free
    // that much. The import is refused and, as giving them up would not help, the history stays
    // whole.
    room = 0;
    driver.answer(true, large);
    QVERIFY(f.clickAndWait("pushButtonImportFile", driver, int(driver.seen().size()) + 2));
    QVERIFY(driver.seen().last().text.endsWith(QStringLiteral("无法导入")));
    QCOMPARE(f.list(), kept);
    QCOMPARE(f.historyMenu().first(), QStringLiteral("撤销“删除空行”"));

    // Dropping the first list kept makes enough room.
    room = 98000 - 1000;
    driver.answer(true, small);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.list().value(0), QStringLiteral("13900000000"), TaskTimeout);
    QAction *undo = f.historyAction(QKeySequence::Undo);
    QCOMPARE(undo->text(), QStringLiteral("撤销“导入文件”"));
    undo->trigger();
    QCOMPARE(f.list(), kept);
    undo->trigger();
    QCOMPARE(undo->text(), QStringLiteral("撤销“加后缀”"));
    // Three undos take back the import, the blank-line step and the suffix. The plain list from
    // before the prefix would be the fourth, and it is the one that was dropped.
    undo->trigger();
    QCOMPARE(f.list().value(0), QStringLiteral("x13800000000"));
    QVERIFY(!undo->isEnabled());

    // A command runs after the oldest lists that stand in its way.
    QAction *redo = f.historyAction(QKeySequence::Redo);
    // Goes forward to the imported list again, so that the kept lists all lie on the undo side
    // before the next command.
    while (redo->isEnabled())
        redo->trigger();
    room = 0;
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "z" }));
    QCOMPARE(f.list().value(0), QStringLiteral("z13900000000"));
    QCOMPARE(undo->text(), QStringLiteral("撤销“加前缀”"));
    undo->trigger();
    QCOMPARE(f.list().value(0), QStringLiteral("13900000000"));
    QVERIFY(undo->isEnabled());
    // After the prefix "z", three undos are possible in all. Before it there were three kept lists
    // and the command added one, so the oldest, with "x", was given up for it.
    undo->trigger();
    undo->trigger();
    QVERIFY(!undo->isEnabled());
}

// A command whose new list would not fit even without the kept lists is refused, as a failed
// allocation is: the list unchanged, the kept lists gone first.
void tst_FormNumProcess::commandRefusedForMemory()
{
    std::atomic<qint64> room { 0 };
    ImportFilePrivate::setDefaultMemoryProbe(
            [&room] { return std::optional<qint64>(room.load()); });
    Fixture f;
    ImportFilePrivate::setDefaultMemoryProbe({});
    const QStringList lines = numberedLines(1000);
    f.load(lines);
    ModalDriver driver;
    // run() waits for the next box whatever it says, so it returns true for a refusal too. The
    // text is what tells the two apart.
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "x" }));
    QCOMPARE(driver.seen().last().text, QStringLiteral("内存不足，列表未改变"));
    QCOMPARE(f.list(), lines);

    // The list kept for undo, of 11-digit lines, frees less than the 12-digit lines of the
    // list on show take again.
    room = qint64(1) << 40;
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "x" }));
    const QStringList prefixed = f.list();
    room = 0;
    QVERIFY(f.run("pushButtonAddSuffix", driver, { "y" }));
    QCOMPARE(driver.seen().last().text, QStringLiteral("内存不足，列表未改变"));
    QCOMPARE(f.list(), prefixed);
    // The kept list was given up in the attempt to make room. The command is refused all the same,
    // so there is nothing left to undo although the list on show did not change.
    QVERIFY(!f.historyAction(QKeySequence::Undo)->isEnabled());
    QCOMPARE(f.count(), QStringLiteral("共1000行"));
}

// Where a task would leave less than an eighth of all the memory available, the oldest kept
// lists go, for an import and for a command alike, though the task itself would fit.
void tst_FormNumProcess::historyLeavesHeadroom()
{
    // While this is 0 the second probe reports that the total is unknown, so the two commands that
    // build up the history run without a headroom to keep. Setting it later switches the rule on.
    std::atomic<qint64> total { 0 };
    ImportFilePrivate::setDefaultMemoryProbe(
            [] { return std::optional<qint64>(200000); },
            [&total] { return total ? std::optional<qint64>(total.load()) : std::nullopt; });
    Fixture f;
    ImportFilePrivate::setDefaultMemoryProbe({});

    // 1000 lines of 11 digits and CR LF need 98,000 bytes, and a list of them about as much.
    const QString small = m_home.filePath(QStringLiteral("small.txt"));
    QVERIFY(writeFile(small, utf8Lines(numberedLines(1000, QStringLiteral("1390000%1")))));
    f.load(numberedLines(1000));
    ModalDriver driver;
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "x" }));
    QVERIFY(f.run("pushButtonAddSuffix", driver, { "y" }));

    // 200,000 available leaves 102,000 beyond the import; the headroom wants 150,000.
    total = 8 * 150000;
    driver.answer(true, small);
    f.child("pushButtonImportFile")->click();
    QTRY_COMPARE_WITH_TIMEOUT(f.list().value(0), QStringLiteral("13900000000"), TaskTimeout);
    QAction *undo = f.historyAction(QKeySequence::Undo);
    undo->trigger();
    undo->trigger();
    // Two undos lead back over the import and the suffix to the list with "x". The plain list
    // before it is the one that was dropped.
    QCOMPARE(f.list().value(0), QStringLiteral("x13800000000"));
    QVERIFY(!undo->isEnabled());

    // A headroom beyond what all the kept lists free: all but the one on show go.
    QAction *redo = f.historyAction(QKeySequence::Redo);
    while (redo->isEnabled())
        redo->trigger();
    // The headroom is now 400,000, twice what is available at all. That costs the kept lists but
    // does not refuse the command, since the command itself fits.
    total = 8 * 400000;
    QVERIFY(f.run("pushButtonRemovePrefix", driver, { "1" }));
    QCOMPARE(f.list().value(0), QStringLiteral("3900000000"));
    undo->trigger();
    QCOMPARE(f.list().value(0), QStringLiteral("13900000000"));
    QVERIFY(!undo->isEnabled());
}

// Kept lists, some undone, go with the form, also while a task that started from one runs.
void tst_FormNumProcess::destroyedWithHistory()
{
    MessageCapture log(isDestroyedLine);
    {
        Fixture f;
        f.load(numberedLines(20000, QStringLiteral("tel 1380000%1")));
        ModalDriver driver;
        QVERIFY(f.run("pushButtonAddPrefix", driver, { "+" }));
        QVERIFY(f.run("pushButtonRemoveBlankRow", driver));
        QVERIFY(f.run("pushButtonAddSuffix", driver, { "-" }));
        // Leaves one step to redo, so that lists on both sides of the history are there when the
        // form goes. The extraction below then starts from a list that is itself part of the
        // history, and the block ends without waiting for it.
        f.historyAction(QKeySequence::Undo)->trigger();
        f.child("pushButtonExtactNum")->click();
    }
    QCOMPARE(destroyedCount(log), 1);
}

void tst_FormNumProcess::historyMenuTexts()
{
    Fixture f;
    auto *view = f.child<QListView>("listView");
    QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
    // Undo and redo, then the commands beyond the first rows'.
    const QList<QAction *> actions = view->actions();
    // Two history entries, the separator and four commands. historyAction() finds the first two by
    // shortcut, whereas the commands are taken by position here.
    QCOMPARE(actions.size(), 7);
    QVERIFY(actions.at(2)->isSeparator());
    QAction *dedup = actions.at(3);
    QCOMPARE(dedup->text(), QStringLiteral("去重"));
    QCOMPARE(actions.at(4)->text(), QStringLiteral("排除名单…"));
    QCOMPARE(actions.at(5)->text(), QStringLiteral("号码检查"));
    QCOMPARE(actions.at(6)->text(), QStringLiteral("归属地统计"));
    QCOMPARE(f.historyMenu(), QStringList({ "-撤销", "-重做" }));

    f.load({ "a x://y" });
    ModalDriver driver;
    QVERIFY(f.run("pushButtonUrl", driver));
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“提取网址”", "-重做" }));
    QVERIFY(f.run("pushButtonAddPrefix", driver, { "p" }));
    f.historyAction(QKeySequence::Undo)->trigger();
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“提取网址”", "重做“加前缀”" }));

    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/vrxnum_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The widgets learn of the new language through events, which have to be delivered before the
    // texts are read.
    QCoreApplication::processEvents();
    QCOMPARE(f.historyMenu(), QStringList({ "Undo “Extract URLs”", "Redo “Add Prefix”" }));
    QCOMPARE(dedup->text(), QStringLiteral("Remove Duplicates"));
    QCOMPARE(actions.at(4)->text(), QStringLiteral("Exclude List…"));
    QCOMPARE(actions.at(5)->text(), QStringLiteral("Check Numbers"));
    QCOMPARE(actions.at(6)->text(), QStringLiteral("Numbers by Region"));
    {
        // A form made while the translation is installed, so its texts are right from the start
        // rather than changed afterwards.
        Fixture made;
        QCOMPARE(made.historyMenu(), QStringList({ "-Undo", "-Redo" }));
    }
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCoreApplication::processEvents();
    // The names of the kept steps change back with the language as well, so they are not stored as
    // finished texts.
    QCOMPARE(f.historyMenu(), QStringList({ "撤销“提取网址”", "重做“加前缀”" }));

    // The menu's command runs as its button does.
    f.load({ "a", "b", "a" });
    const qsizetype seen = driver.seen().size();
    dedup->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), seen + 1, TaskTimeout);
    QCOMPARE(driver.seen().last().text, QStringLiteral("操作成功!"));
    QCOMPARE(f.list(), QStringList({ "a", "b" }));
    QCOMPARE(f.historyMenu().first(), QStringLiteral("撤销“去重”"));
}

void tst_FormNumProcess::excludeList_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("message");

    const QStringList lines { "13800000001", "13800000002", "13800000003", "13800000002" };
    // The file names one number of the list, which occurs there twice, so the message counts 2
    // lines removed. The number that is not in the list has no effect.
    QTest::newRow("numbers called already") << QByteArray("13800000002\r\n13900000000\r\n")
                                            << QStringList { "13800000001", "13800000003" }
                                            << QStringLiteral("操作成功!\n已从列表中排除2行。");
    // The first line of the file is a number followed by a name. Lines are compared as a whole, so
    // it does not remove the bare number, and just the second line takes effect.
    QTest::newRow("a GBK list") << QByteArray(QStringEncoder("GB18030").encode(
                                           QStringLiteral(u"13800000001 张三\n")))
                    + "13800000003\n"
                                << QStringList { "13800000001", "13800000002", "13800000002" }
                                << QStringLiteral("操作成功!\n已从列表中排除1行。");
    QTest::newRow("a spreadsheet")
            << QByteArray("PK\x03\x04\x14\0\x06\0\x08\0\0\0!\0", 14) << lines
            << QStringLiteral("无法读取名单文件“%1”：不是文本文件，列表未改变");
}

// A list of lines to leave out, read on the worker from a file of any encoding: the lines equal
// to one of it go, in one undoable step, and the message says how many.
void tst_FormNumProcess::excludeList()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    QFETCH(QString, message);

    const QString folder = m_home.filePath(QStringLiteral("lists"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/已拨打.txt");
    QVERIFY(writeFile(path, file));
    const QStringList lines { "13800000001", "13800000002", "13800000003", "13800000002" };

    Fixture f;
    f.load(lines);
    ModalDriver driver;
    // One answer for the file dialog, then the result box. A file that cannot be used also ends in
    // a box, so all rows wait for the same number.
    QVERIFY(f.run("pushButtonExcludeList", driver, { path }));

    const SeenDialog &dialog = driver.seen().at(0);
    QCOMPARE(dialog.kind, QStringLiteral("file"));
    QCOMPARE(dialog.title, QStringLiteral("排除名单"));
    // Only the row with the spreadsheet has a place for the path. The other messages come out of
    // arg() as they are.
    QCOMPARE(driver.seen().last().text, message.arg(QDir::toNativeSeparators(path)));
    QCOMPARE(f.list(), expected);
    // The refused spreadsheet left the list alone, so it has no step to undo and the history
    // checks are skipped.
    if (expected != lines) {
        QCOMPARE(f.historyMenu().first(), QStringLiteral("撤销“排除名单…”"));
        f.historyAction(QKeySequence::Undo)->trigger();
        QCOMPARE(f.list(), lines);
    }
    // The next list is looked for where this one was.
    driver.answer(false);
    f.child("pushButtonExcludeList")->click();
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 3, TaskTimeout);
    QCOMPARE(driver.seen().last().text, folder);
}

// The numbers that cannot exist go, and the message says what went and why: 140 and 154 are
// segments no carrier was given, 149 numbers are data-only, 1749 ones for satellites.
void tst_FormNumProcess::checkNumbers()
{
    // Of the seven lines two stay. The 140 and 154 numbers count as unassigned, the 149 one as
    // data-only and the 1749 one as satellite. The last line contains a good number but is not one
    // as a whole. That makes 2 + 1 + 1 + 1 = 5 removed.
    const QStringList lines { "13812345678", "14012345678", "15412345678",    "14900000000",
                              "17490000000", "19912345678", "tel 13812345678" };
    Fixture f;
    f.load(lines);
    ModalDriver driver;
    QVERIFY(f.run("pushButtonCheckNumbers", driver));

    QCOMPARE(driver.seen().last().text,
             QStringLiteral(
                     "操作成功!\n保留2个可用于通话和短信的号码。删除5行：号段未分配的号码2个，"
                     "上网卡号码1个，卫星电话号码1个，不是11位手机号码的行1行。"));
    QCOMPARE(f.list(), QStringList({ "13812345678", "19912345678" }));
    QCOMPARE(f.historyMenu().first(), QStringLiteral("撤销“号码检查”"));
    f.historyAction(QKeySequence::Undo)->trigger();
    QCOMPARE(f.list(), lines);
}

// The counts by carrier and province come as tables and a chart, copied as text on request;
// the list and its history stay as they are.
void tst_FormNumProcess::regionStats()
{
    // Three numbers of one carrier, four of another, one from an unassigned segment and one line
    // that is no number. The report therefore speaks of 7 numbers and 2 other lines.
    const QStringList lines { "13800138000", "13800138001", "13400001234",
                              "19912345678", "19912345679", "19912345670",
                              "19900000001", "14012345678", "x" };
    Fixture f;
    f.load(lines);
    ModalDriver driver;
    QString summary;
    QString source;
    QString copied;
    QStringList chart;
    // Everything is read while the dialog is open, since its widgets may be gone after it closes.
    // The copy button is pressed first and the clipboard read afterwards.
    driver.answer(true, QVariant(), [&](QWidget *dialog) {
        summary = dialog->findChild<QLabel *>()->text();
        source = dialog->findChild<QLabel *>(QStringLiteral("dataSource"))->text();
        dialog->findChild<QPushButton *>(QStringLiteral("copyButton"))->click();
        copied = QGuiApplication::clipboard()->text();
        chart = dialog->findChild<QWidget *>(QStringLiteral("provinceChart"))
                        ->property("bars")
                        .toStringList();
    });
    f.child("pushButtonRegionStats")->click();
    // The dialog with the tables is itself the result, so no success box follows it and the count
    // stays at one.
    QTRY_COMPARE_WITH_TIMEOUT(driver.seen().size(), 1, TaskTimeout);

    QCOMPARE(driver.seen().at(0).kind, QStringLiteral("RegionStatsDialog"));
    QCOMPARE(driver.seen().at(0).title, QStringLiteral("归属地统计"));
    QVERIFY2(summary.startsWith(QStringLiteral("共7个号码，另有2行不是可分配的手机号码。")),
             qPrintable(summary));
    QVERIFY2(source.startsWith(QStringLiteral("号段数据：libphonenumber 8.")), qPrintable(source));
    const QLocale locale;
    // Written the way the dialog's text is, with one decimal and the separator of the user's
    // locale. Four of seven numbers give 400 / 7 = 57.1 percent, whatever sign stands for the
    // point.
    const auto share = [&locale](double percent) {
        return locale.toString(percent, 'f', 1) + QLatin1Char('%');
    };
    QCOMPARE(copied,
             QStringLiteral("运营商\t号码数\t占比\n中国电信\t4\t%1\n中国移动\t3\t%2\n\n"
                            "省份\t号码数\t占比\n未知\t4\t%1\n北京市\t2\t%3\n江苏省\t1\t%4\n")
                     .arg(share(400.0 / 7), share(300.0 / 7), share(200.0 / 7), share(100.0 / 7)));
    QCOMPARE(chart, QStringList({ "未知 4", "北京市 2", "江苏省 1" }));
    // The report only reads the list, so it leaves no step to undo either.
    QCOMPARE(f.list(), lines);
    QVERIFY(!f.historyAction(QKeySequence::Undo)->isEnabled());
    // The gate is free again.
    QVERIFY(f.clickAndWait("pushButtonRemoveBlankRow", driver, 2));
}

// A caption, the count, an input dialog, a message box and the default export name, as a user
// reads them: from a form that was on show when the language changed, and from one made after.
void tst_FormNumProcess::followsLanguage()
{
    const auto shownTexts = [](Fixture &f) {
        Fixture empty;
        ModalDriver driver;
        driver.answer(false);
        f.child("pushButtonAddPrefix")->click();
        empty.child("pushButtonEmail")->click();
        // Queued only now, because the empty-list box opened by the line above would otherwise
        // have taken this answer.
        driver.answer(false);
        f.child("pushButtonExport")->click();
        // First the caption and the count, then title and text of each dialog in the order opened:
        // prefix input, empty-list box, export. For the file dialog its suggested name stands in
        // for the text, as the folder is not translated.
        QStringList texts { f.child("pushButtonExtactNum")->text(), f.count() };
        for (const SeenDialog &dialog : driver.seen())
            texts << dialog.title
                  << (dialog.kind == QLatin1String("file") ? QFileInfo(dialog.selection).fileName()
                                                           : dialog.text);
        return texts;
    };
    const QStringList chinese { "提取号码", "共3行",
                                "号码处理", "请输入要添加的前缀",
                                "提示",     "要处理的数据为空！",
                                "导出",     "号码处理_3.txt" };
    const QStringList english { "Extract Numbers",
                                "Lines: 3",
                                "Number Processing",
                                "Enter the prefix to add",
                                "Notice",
                                "There is no data to process.",
                                "Export",
                                "numbers_3.txt" };

    Fixture shown;
    shown.load({ "a", "b", "c" });
    QCOMPARE(shownTexts(shown), chinese);

    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/i18n/vrxnum_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&translator));
    QCoreApplication::processEvents();
    // The form that was already on show must have changed its captions, and the form made below
    // must start out with them. Both are compared with the same list.
    QCOMPARE(shownTexts(shown), english);
    {
        Fixture made;
        made.load({ "a", "b", "c" });
        QCOMPARE(shownTexts(made), english);
    }

    // The translator is local to this test, and later tests expect Chinese. Taking it out also
    // shows that a form on show changes back.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QCoreApplication::processEvents();
    QCOMPARE(shownTexts(shown), chinese);
}

// The thread that frees discarded lists ends before the process does: on Windows, waiting for
// it once the exit has begun would wait for ever.
void tst_FormNumProcess::exitsAfterDiscard()
{
    QProcess child;
    // The variable goes into a copy of the environment that only the child gets, so initMain() in
    // this process is not affected.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VRXNUM_TEST_DISCARD_AND_EXIT"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Starts this same test program again. With the variable set, initMain() ends it before a
    // single test runs, so the tests do not start each other over and over.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY2(child.waitForStarted(TaskTimeout), qPrintable(child.errorString()));
    // Kept in a variable so that a hanging child is stopped before the check leaves the function.
    // Otherwise it would still be running when its QProcess object is destroyed.
    const bool finished = child.waitForFinished(TaskTimeout);
    if (!finished)
        child.kill();
    QVERIFY2(finished, "the child is still running");
    // A crash while the process ends would also finish in time, so the kind of exit is checked
    // together with the code.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

// Provides main(), which calls initMain() first, then creates the application object that widgets
// need and runs the tests. The include after it brings in the generated meta-object code, needed
// here because the class is declared in a source file and not in a header.
QTEST_MAIN(tst_FormNumProcess)
#include "tst_formnumprocess.moc"
