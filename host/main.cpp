#include "form/formnumprocess.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);

    QMainWindow window;
    auto *form = new FormNumProcess(&window);
    window.setCentralWidget(form);
    window.setWindowTitle(form->windowTitle());
    window.resize(form->size());
    window.show();

    return app.exec();
}
