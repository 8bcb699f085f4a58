// Build-time tool: typesets the project's own HTML manual into a PDF with Qt's PDF writer, so
// the manual shipped in "Help Files" is made from the same text that is kept in the sources.
//   make-manual <input.htm> <output.pdf>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: make-manual <input.htm> <output.pdf>\n", stderr);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make-manual: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(in.readAll()));

    const QString outName = QString::fromLocal8Bit(argv[2]);
    QPdfWriter pdf(outName);
    pdf.setTitle(QStringLiteral("Quillmark user's manual"));
    pdf.setCreator(QStringLiteral("Quillmark"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 18, 20, 18),
                                  QPageLayout::Millimeter));
    doc.print(&pdf);
    if (!QFileInfo(outName).exists() || QFileInfo(outName).size() == 0) {
        std::fprintf(stderr, "make-manual: %s was not written\n", argv[2]);
        return 1;
    }
    return 0;
}
