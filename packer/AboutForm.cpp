/*
 * Lays out a fixed-size dialog by pixel coordinates, without layouts. The constructor fills a
 * framed panel with an icon and text labels, puts a button below it and then places the window.
 * The widgets are children of the dialog or its panel, so Qt deletes them with it.
 */
#include "AboutForm.h"

#include "Main.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kClientWidth = 245;
constexpr int kClientHeight = 190;

// With no layout to size it, the label takes the size of its text here, measured in the font
// inherited from the parent; the dialog's font must therefore be set first.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    // Must come before the pixmap below is loaded, or its ":/" path may not be found.
    LoadResources();
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFont(FormFont());
    setFixedSize(kClientWidth, kClientHeight);

    // A raised inner and a lowered outer bevel: an etched frame.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setGeometry(8, 8, 225, 137);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 32, 32);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(QPixmap(QStringLiteral(":/main_icon")));

    ProductName = MakeLabel(Panel1, "ProductName", QStringLiteral("Wavloom 1.0"), 48, 8);

    const QString credits[4] = {
        QStringLiteral("Korvo sound tools"),
        QStringLiteral("Sound archive packer"),
        QStringLiteral("Written by the Korvo team"),
        QStringLiteral("Unpacks .sfx archives into numbered wave files and packs them back."),
    };
    const char* names[4] = {"Version", "Copyright", "Comments", "Credits"};
    // Rows are 16 pixels apart, at y = 56, 72, 88 and 104; the last matches the geometry set
    // below.
    for (int i = 0; i < 4; ++i)
        Credits[i] = MakeLabel(Panel1, names[i], credits[i], 8, 56 + 16 * i);
    // The last line wraps within the panel.
    Credits[3]->setWordWrap(true);
    Credits[3]->setGeometry(8, 104, 209, 28);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(79, 156, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    // Centred on the screen rather than over the main form.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half the client size is taken off the centre: a 1920 by 1040 area at the origin has its
        // centre at (959, 519), giving (837, 424).
        move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }
}
