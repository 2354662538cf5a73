// The library's small dialogs as a window manager frames them.
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QTest>

#include "library/ui/tbtform.h"

using lumo::ui::Tbtform;

class DialogsTest : public QObject {
    Q_OBJECT
  private slots:
    // A title bar gives the caption what its icon and buttons leave (some 150 pixels on
    // common window managers, with a bold title font): both captions must fit.
    void categoryDialogShowsItsWholeCaption() {
        Tbtform form;
        QFont title = QApplication::font();
        title.setBold(true);
        const QFontMetrics metrics(title);
        for (const QString& caption : {QStringLiteral("新增小说分类"), QStringLiteral("修改小说分类")}) {
            form.setWindowTitle(caption);
            QVERIFY2(form.width() >= metrics.horizontalAdvance(caption) + 150,
                     qPrintable(QString::number(form.width())));
        }
        // The controls stay inside the dialog.
        for (QWidget* w : form.findChildren<QWidget*>())
            QVERIFY2(form.rect().contains(w->geometry()), qPrintable(w->objectName()));
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
