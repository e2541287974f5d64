// Every installed header, each of which must compile on its own terms.
#include "files/importfile.h"
#include "form/formnumprocess.h"
#include "model/numbermodel.h"
#include "process/numberprocess.h"
#include "vrxnum.h"
#include "vrxnum_global.h"

#include <numberreg.h>
#include <vrxcore_global.h>
#include <vrxdatabase.h>
#include <vrxdatabase_global.h>

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VRXNum marker;
    NumberModel model(nullptr);
    model.setNumberList({ QStringLiteral("13812345678") });

    QWidget host;
    auto *form = new FormNumProcess(&host);
    const bool ok = form->objectName() == QLatin1String("FormNumProcess")
            && model.getNumberCount() == 1 && ImportFile().model()
            && NumberProcess::staticMetaObject.className() == QByteArray("NumberProcess")
            && NumberReg::getCellPhoneReg().indexIn(QStringLiteral("13812345678")) == 0;
    return ok ? 0 : 1;
}
