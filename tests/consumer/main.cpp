#include "form/formnumprocess.h"
#include "model/numbermodel.h"
#include "vrxnum.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    VRXNum marker;
    NumberModel model(nullptr);
    model.setNumberList({ QStringLiteral("13812345678") });

    QWidget host;
    auto *form = new FormNumProcess(&host);
    const bool ok
            = form->objectName() == QLatin1String("FormNumProcess") && model.getNumberCount() == 1;
    return ok ? 0 : 1;
}
