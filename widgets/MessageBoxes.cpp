#include "widgets/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

namespace {

TBoxAnswerer& Answerer()
{
    static TBoxAnswerer answerer;
    return answerer;
}

int Show(const TBoxRequest& request)
{
    if (Answerer())
        return Answerer()(request);

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(request.Caption);
    box.setText(request.Text);
    switch (request.Kind) {
    case TBoxKind::Plain:
        break;
    case TBoxKind::Information:
    case TBoxKind::TaskInfo:
        box.setIcon(QMessageBox::Information);
        break;
    case TBoxKind::TaskWarning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    if (request.Buttons == bbYesCancel) {
        box.addButton(QStringLiteral("YES"), QMessageBox::YesRole);
        QPushButton* cancel = box.addButton(QStringLiteral("CANCEL"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        return box.clickedButton() == cancel ? mrCancel : mrYes;
    }
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.exec();
    return mrOk;
}

} // namespace

void SetBoxAnswerer(TBoxAnswerer answerer)
{
    Answerer() = std::move(answerer);
}

QString ApplicationTitle()
{
    return QStringLiteral("Corvantis Web Installer");
}

int ShowPlainBox(const QString& text)
{
    return Show({TBoxKind::Plain, ApplicationTitle(), text, bbOk});
}

int ShowInformationBox(const QString& text)
{
    return Show({TBoxKind::Information, ApplicationTitle(), text, bbOk});
}

int ShowTaskWarning(const QString& text, TBoxButtons buttons)
{
    return Show({TBoxKind::TaskWarning, QStringLiteral("Warning"), text, buttons});
}

int ShowTaskInfo(const QString& text)
{
    return Show({TBoxKind::TaskInfo, QString(), text, bbOk});
}
