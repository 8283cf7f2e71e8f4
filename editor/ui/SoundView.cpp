/*
 * Draws the selected sound and, while a replacement is at hand, the new sound below it with boxes
 * for trim, fades, gain and fit. Typed values and dragged handles go into the replace flow's edit,
 * and the flows' signals come back through sync() and showEdit(). Both wave views are given the
 * same scale_, so they zoom and scroll together. The play cursor is polled by a timer that runs
 * while the flow reports a position. The flow is told when the window is shown or hidden.
 */
#include "SoundView.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kCursorMs = 30; // how often the cursor moves while a sound plays

QLabel* infoLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text, so characters in a sound's info are not read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The editor and its flow are held by reference and used up to the destructor, so the view has to
// be destroyed before them.
SoundView::SoundView(Editor& editor)
    : QWidget(nullptr, Qt::Window), editor_(editor), flow_(editor.soundView()),
      cursorTimer_(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Sound View"));
    setAttribute(Qt::WA_QuitOnClose, false); // it goes with the main window
    resize(760, 460);
    auto* layout = new QVBoxLayout(this);
    originalInfo_ = infoLabel(this);
    original_ = new WaveView(scale_, this);
    newInfo_ = infoLabel(this);
    new_ = new WaveView(scale_, this);
    warning_ = new QLabel(this);
    warning_->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold"));
    layout->addWidget(originalInfo_);
    // Both wave views have stretch 1 and share the spare height equally; labels and boxes keep
    // their own.
    layout->addWidget(original_, 1);
    layout->addWidget(newInfo_);
    layout->addWidget(new_, 1);

    // The boxes sit in one widget so that sync() can show, hide and enable them together.
    edits_ = new QWidget(this);
    auto* row = new QHBoxLayout(edits_);
    row->setContentsMargins(0, 0, 0, 0);
    trimStart_ = addTime(QStringLiteral("Trim start"), row);
    trimEnd_ = addTime(QStringLiteral("end"), row);
    trimEnd_->setSpecialValueText(QStringLiteral("end")); // 0: to the sound's end
    fadeIn_ = addTime(QStringLiteral("Fade in"), row);
    fadeOut_ = addTime(QStringLiteral("Fade out"), row);
    row->addWidget(new QLabel(QStringLiteral("Gain"), edits_));
    gain_ = new QDoubleSpinBox(edits_);
    gain_->setRange(-60, 60);
    gain_->setDecimals(2);
    gain_->setSuffix(QStringLiteral(" dB"));
    row->addWidget(gain_);
    connect(gain_, &QDoubleSpinBox::valueChanged, this, &SoundView::editTyped);
    fit_ = new QCheckBox(QStringLiteral("Fit to the original's length"), edits_);
    connect(fit_, &QCheckBox::toggled, this, &SoundView::editTyped);
    row->addWidget(fit_);
    row->addStretch();
    layout->addWidget(edits_);
    layout->addWidget(warning_);

    auto* buttons = new QHBoxLayout;
    play_ = new QPushButton(QStringLiteral("Play"), this);
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    auto* zoomIn = new QPushButton(QStringLiteral("Zoom In"), this);
    auto* zoomOut = new QPushButton(QStringLiteral("Zoom Out"), this);
    auto* whole = new QPushButton(QStringLiteral("Whole Sound"), this);
    for (QPushButton* b : {play_, stop_, zoomIn, zoomOut, whole}) {
        b->setFocusPolicy(Qt::NoFocus); // Space stays the view's
        buttons->addWidget(b);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(play_, &QPushButton::clicked, this, &SoundView::PlaySelection);
    connect(stop_, &QPushButton::clicked, this, [this] { flow_.stop(); });
    connect(zoomIn, &QPushButton::clicked, this,
            [this] { original_->zoom(4, original_->width() / 2); });
    connect(zoomOut, &QPushButton::clicked, this,
            [this] { original_->zoom(-4, original_->width() / 2); });
    connect(whole, &QPushButton::clicked, this, [this] {
        // The same values that sync() sets when the duration changes: zoom and scroll go back to
        // the start.
        scale_.perPixel = 0;
        scale_.start = 0;
        rescale();
    });
    for (WaveView* view : {original_, new_}) {
        connect(view, &WaveView::scaleChanged, this, &SoundView::rescale);
        // One selection at a time: selecting in one view clears the other's.
        connect(view, &WaveView::selected, this, [this, view] {
            (view == original_ ? new_ : original_)->setSelection(std::nullopt);
        });
    }
    connect(original_, &WaveView::clicked, this, [this](std::uint64_t frame) {
        // A selection left in the other view could otherwise be what Space plays next.
        new_->setSelection(std::nullopt);
        flow_.play(SoundViewFlow::Which::Original, frame);
    });
    connect(new_, &WaveView::clicked, this, [this](std::uint64_t frame) {
        original_->setSelection(std::nullopt);
        flow_.play(SoundViewFlow::Which::New, frame);
    });
    connect(new_, &WaveView::handleDragged, this, &SoundView::handleDragged);
    connect(&flow_, &SoundViewFlow::changed, this, &SoundView::sync);
    // A replace that opens or ends can bring a different edit, so the boxes are filled again at
    // both moments.
    connect(&editor_.replace(), &ReplaceFlow::opened, this, &SoundView::showEdit);
    connect(&editor_.replace(), &ReplaceFlow::ended, this, &SoundView::showEdit);
    connect(cursorTimer_, &QTimer::timeout, this, &SoundView::followCursor);
    cursorTimer_->setInterval(kCursorMs);
    setFocusPolicy(Qt::StrongFocus);
    sync();
}

SoundView::~SoundView() {
    // When the base class destructor hides the widget, hideEvent() of this class is no longer
    // reached, so the flow is told here.
    flow_.setShown(false);
}

QDoubleSpinBox* SoundView::addTime(const QString& label, QHBoxLayout* row) {
    row->addWidget(new QLabel(label, edits_));
    auto* box = new QDoubleSpinBox(edits_);
    // Up to a day, 86400 seconds, in steps of 10 ms. Values are rounded to three decimals, so
    // 1.23456 put in by a handle or an edit reads 1.235 and goes on as that.
    box->setRange(0, 24 * 3600);
    box->setDecimals(3);
    box->setSingleStep(0.01);
    box->setSuffix(QStringLiteral(" s"));
    row->addWidget(box);
    connect(box, &QDoubleSpinBox::valueChanged, this, &SoundView::editTyped);
    return box;
}

void SoundView::showEvent(QShowEvent* event) {
    flow_.setShown(true);
    QWidget::showEvent(event);
}

void SoundView::hideEvent(QHideEvent* event) {
    flow_.setShown(false);
    QWidget::hideEvent(event);
}

// The buttons take no focus, so Space is not spent on pressing one. A box with the focus still
// sees its keys first.
void SoundView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        PlaySelection();
        return;
    case Qt::Key_Escape:
        flow_.stop();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Plays the selected part, looking at the original first, or the original from its beginning when
// nothing is selected. A hidden view is passed over, because its selection may remain from a
// replacement that has ended.
void SoundView::PlaySelection() {
    for (WaveView* view : {original_, new_}) {
        if (const auto part = view->selection(); part && view->isVisible()) {
            flow_.play(view == original_ ? SoundViewFlow::Which::Original
                                         : SoundViewFlow::Which::New,
                       part->first, part->second);
            return;
        }
    }
    flow_.play(SoundViewFlow::Which::Original, 0);
}

// What is typed becomes the replace dialog's edit.
void SoundView::editTyped() {
    // Set while showEdit() fills the boxes: each setter signals a change, and the edit would be
    // overwritten with a mix of old and new values.
    if (showingEdit_) return;
    sfx::SoundEdit e;
    e.trim_start = trimStart_->value();
    // Zero in this box stands for the sound's own end, so trim_end is left empty.
    if (trimEnd_->value() > 0) e.trim_end = trimEnd_->value();
    e.fade_in = fadeIn_->value();
    e.fade_out = fadeOut_->value();
    e.gain_db = gain_->value();
    e.fit = fit_->isChecked();
    editor_.replace().setEdit(e);
}

// A dragged handle sets its box, in seconds of the new sound.
void SoundView::handleDragged(WaveView::Handle handle, std::uint64_t frames) {
    const std::shared_ptr<const Waveform>& wave = new_->wave();
    if (!wave || wave->format().rate == 0) return;
    // 22050 frames at a rate of 44100 give 0.5 seconds. The cast keeps the fraction, and the test
    // above rules out a rate of zero. Setting a box then passes the value on through editTyped().
    const double seconds = double(frames) / wave->format().rate;
    switch (handle) {
    case WaveView::Handle::TrimStart:
        trimStart_->setValue(seconds);
        break;
    case WaveView::Handle::TrimEnd:
        // A handle at or beyond the last frame puts the box back to 0, shown as "end", in place of
        // a fixed time.
        trimEnd_->setValue(frames >= wave->frames() ? 0.0 : seconds);
        break;
    case WaveView::Handle::FadeIn:
        fadeIn_->setValue(seconds);
        break;
    case WaveView::Handle::FadeOut:
        fadeOut_->setValue(seconds);
        break;
    case WaveView::Handle::None:
        break;
    }
}

// The boxes show the dialog's edit: none when a replace begins.
void SoundView::showEdit() {
    const sfx::SoundEdit& e = editor_.replace().newSound().edit();
    // e refers to the flow's own edit, so it must not be written while it is being read; the flag
    // makes editTyped() return at once.
    showingEdit_ = true;
    trimStart_->setValue(e.trim_start);
    trimEnd_->setValue(e.trim_end.value_or(0));
    fadeIn_->setValue(e.fade_in);
    fadeOut_->setValue(e.fade_out);
    gain_->setValue(e.gain_db);
    fit_->setChecked(e.fit);
    showingEdit_ = false;
}

// Brings the window in line with the flow. It can run at any change, because it sets every part
// from the current state and leaves zoom and scroll alone while the duration is the same.
void SoundView::sync() {
    const SoundViewFlow::Shown& original = flow_.original();
    const std::optional<int> l = flow_.sound();
    // Three cases: no sound, a sound whose info is still empty, and the info itself.
    originalInfo_->setText(!l ? QStringLiteral("No sound selected")
                           : original.info.isEmpty()
                               ? QStringLiteral("Sound %1: reading...").arg(*l)
                               : original.info);
    original_->setWave(original.wave);
    const std::optional<SoundViewFlow::Shown>& replacement = flow_.replacement();
    const bool two = replacement.has_value();
    newInfo_->setVisible(two);
    new_->setVisible(two);
    edits_->setVisible(two);
    // The boxes remain visible as long as there is a replacement, but take input just while the
    // replace dialog is open.
    edits_->setEnabled(editor_.replace().state() == ReplaceFlow::State::Open);
    if (two) {
        newInfo_->setText(replacement->info.isEmpty() ? QStringLiteral("New sound: reading...")
                                                      : replacement->info);
        new_->setWave(replacement->wave);
        new_->setEdit(flow_.editFrames(),
                      editor_.replace().newSound().edit().fit ? flow_.originalLength() : std::nullopt);
    }
    const bool longer = two && editor_.replace().newSound().longer();
    warning_->setVisible(longer);
    if (longer) warning_->setText(QStringLiteral("The new sound is longer than the original."));
    double duration = original.wave ? original.wave->seconds() : 0;
    // The scale covers the longer sound: 2.0 s beside 3.5 s gives 3.5 s, so equal widths mean
    // equal times in both views.
    if (two && replacement->wave) duration = std::max(duration, replacement->wave->seconds());
    // Zoom is reset when the length changes, for instance when a longer replacement arrives or
    // goes, since the old position may lie outside the new range.
    if (duration != scale_.duration) {
        scale_.duration = duration;
        scale_.perPixel = 0;
        scale_.start = 0;
        rescale();
    }
    // Follows the playback as a whole, so it is enabled also for a sound started from the main
    // window.
    stop_->setEnabled(editor_.playback().state() != PlaybackController::State::Idle);
    followCursor();
}

// The scale is already changed when this is called; both views just need repainting.
void SoundView::rescale() {
    original_->update();
    new_->update();
}

void SoundView::followCursor() {
    const std::optional<SoundViewFlow::Cursor> cursor = flow_.cursor();
    // Hands the position to the view whose sound is playing and nothing to the other, which clears
    // a cursor left there.
    const auto at = [&](SoundViewFlow::Which which) -> std::optional<std::uint64_t> {
        if (cursor && cursor->which == which) return cursor->frame;
        return std::nullopt;
    };
    original_->setPlayCursor(at(SoundViewFlow::Which::Original));
    new_->setPlayCursor(at(SoundViewFlow::Which::New));
    // Starting a running timer would begin its interval anew, hence the test. When the cursor is
    // gone, this last pass has cleared both views and the timer stops until sync() finds a cursor
    // again.
    if (cursor && !cursorTimer_->isActive()) cursorTimer_->start();
    if (!cursor) cursorTimer_->stop();
}
