#include "foundation/gui/QtInteraction.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setApplicationVersion(QStringLiteral(QM_VERSION));

    qm::QtInteraction qtInteraction;
    qm::setInteraction(&qtInteraction);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillmark"));
    auto* label = new QLabel(QStringLiteral("No instrument connected."), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.resize(900, 600);
    window.show();
    const int rc = app.exec();
    qm::setInteraction(nullptr);
    return rc;
}
