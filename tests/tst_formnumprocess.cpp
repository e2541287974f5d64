#include "form/formnumprocess.h"
#include <QTest>
class tst_FormNumProcess : public QObject { Q_OBJECT private slots: void construct() { FormNumProcess f; } };
QTEST_MAIN(tst_FormNumProcess)
#include "tst_formnumprocess.moc"
