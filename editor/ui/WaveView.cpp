/*
 * Paints one sound in layers from stored state and turns mouse input into changes of that state or
 * signals. The setters store and call update(), and paintEvent reads the result. Times, frames and
 * pixels convert through perPixel, frameAt and xOf on the scale held by reference, so drawing and
 * hit testing agree. A press records what was hit, moves act on it and the release ends it. Scale
 * changes only emit scaleChanged, without a repaint here, and a dragged handle only emits
 * handleDragged: the edit drawn stays as it was until setEdit brings another.
 */
#include "WaveView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

const QColor kBackground(250, 250, 247);
const QColor kWaveColour(40, 90, 160);
const QColor kOverviewColour(110, 130, 160);
const QColor kCursorColour(200, 30, 30);
const QColor kSelectionColour(255, 200, 60, 90);
const QColor kCutColour(120, 120, 120, 110);
const QColor kFadeColour(220, 140, 0);
constexpr int kGrab = 5; // pixels either side of a handle that take it

} // namespace

// The scale is kept by reference and written by zooming and scrolling, so it must outlive this
// widget.
WaveView::WaveView(TimeScale& scale, QWidget* parent) : QWidget(parent), scale_(scale) {
    setMinimumSize(200, 90);
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // over a handle.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A sound of another length or format drops the selection, whose frames would mean other times or
// lie past the end. The edit and the play cursor are left as they are.
void WaveView::setWave(std::shared_ptr<const Waveform> wave) {
    if (wave == wave_) return;
    // The same sound again (its samples come after its peaks) keeps its selection.
    if (!wave || !wave_ || wave->frames() != wave_->frames() || wave->format() != wave_->format())
        selection_.reset();
    wave_ = std::move(wave);
    update();
}

void WaveView::setEdit(std::optional<sfx::EditFrames> frames, std::optional<std::uint64_t> fitEnd) {
    edit_ = frames;
    fitEnd_ = fitEnd;
    update();
}

void WaveView::setPlayCursor(std::optional<std::uint64_t> frame) {
    if (frame == cursor_) return;
    cursor_ = frame;
    // The cursor is not drawn on the overview strip, so that need not be repainted.
    update(waveRect());
}

void WaveView::setSelection(std::optional<std::pair<std::uint64_t, std::uint64_t>> selection) {
    selection_ = selection;
    update();
}

QRect WaveView::waveRect() const {
    return rect().adjusted(0, kOverview + 2, 0, 0);
}

// A stored 0 is worked out anew on each call, so the whole sound keeps fitting as the width
// changes: 10 s over 500 pixels give 0.02. With no duration yet a small positive value is
// returned, since xOf divides by it.
double WaveView::perPixel() const {
    if (scale_.perPixel > 0) return scale_.perPixel;
    return scale_.duration > 0 ? scale_.duration / std::max(1, width()) : 1.0 / 8000;
}

// Rounds down and stays within 0 to frames(), so the result can be one past the last frame. With
// start 1 s, 0.01 s per pixel and a rate of 44100, x = 50 is 1.5 s, frame 66150.
std::uint64_t WaveView::frameAt(int x) const {
    if (!wave_) return 0;
    const double t = scale_.start + std::max(0, x) * perPixel();
    return std::min(std::uint64_t(std::max(0.0, t * wave_->format().rate)), wave_->frames());
}

// Not limited to the widget: a frame scrolled out of view gives a negative x or one beyond the
// width.
double WaveView::xOf(std::uint64_t frame) const {
    if (!wave_ || wave_->format().rate == 0) return 0;
    return (double(frame) / wave_->format().rate - scale_.start) / perPixel();
}

void WaveView::clampScale() {
    // The scale at which everything just fits. For 10 s over 500 pixels it is 0.02; at 0.01 the
    // view shows 5 s, so start may reach 5. Past the test below, the upper limit cannot fall under
    // the lower one, as std::clamp requires.
    const double whole = scale_.duration / std::max(1, width());
    if (scale_.perPixel <= 0 || scale_.perPixel >= whole) {
        scale_.perPixel = 0; // the whole sound again
        scale_.start = 0;
        return;
    }
    scale_.start = std::clamp(scale_.start, 0.0, scale_.duration - scale_.perPixel * width());
}

// The second under x stays under x.
void WaveView::zoom(double steps, int x) {
    // Taken from perPixel(), since the stored value may be 0. One step in from 0.02 gives 0.016;
    // with start 0 and x = 100 the second 2 stays put, as start becomes 2 - 1.6 = 0.4. Near the
    // sound's ends clampScale may still shift it.
    const double before = perPixel();
    const double at = scale_.start + x * before;
    // In to an eighth of a frame a pixel of a 44.1 kHz sound at most.
    scale_.perPixel = std::max(before / std::pow(kZoomStep, steps), 1.0 / (8 * 44100.0));
    scale_.start = at - x * scale_.perPixel;
    clampScale();
    emit scaleChanged();
}

void WaveView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    // The drawing methods below use wave_ unchecked and rely on this return.
    if (!wave_ || !wave_->drawable()) {
        p.setPen(Qt::gray);
        p.drawText(rect(), Qt::AlignCenter, wave_ ? tr("Not PCM: no waveform") : tr("Reading..."));
        return;
    }
    drawOverview(p);
    drawWave(p);
    if (edit_) drawEdit(p);
    const QRect area = waveRect();
    if (selection_) {
        const double a = xOf(selection_->first), b = xOf(selection_->second);
        // At least a pixel wide, so a short selection still shows when zoomed out.
        p.fillRect(QRectF(a, area.top(), std::max(1.0, b - a), area.height()), kSelectionColour);
    }
    if (cursor_) {
        p.setPen(QPen(kCursorColour, 2));
        const double x = xOf(*cursor_);
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

// The whole sound, whatever the zoom, and the part the waveform shows.
void WaveView::drawOverview(QPainter& p) const {
    const QRect strip(0, 0, width(), kOverview);
    p.fillRect(strip, QColor(232, 234, 238));
    const std::uint64_t frames = wave_->frames();
    const int w = width();
    const double mid = strip.center().y();
    const double half = kOverview / 2.0 - 1;
    p.setPen(kOverviewColour);
    for (int x = 0; x < w && frames > 0; ++x) {
        // Each column takes its share of the frames: with 1000 frames over 500 pixels, column 10
        // covers 20 up to 22. With fewer frames than columns, the lower limit of from + 1 keeps
        // the range from being empty.
        const std::uint64_t from = frames * std::uint64_t(x) / std::uint64_t(w);
        const std::uint64_t to =
            std::max(from + 1, frames * std::uint64_t(x + 1) / std::uint64_t(w));
        // All channels merge into one line, which always touches the middle because both ends
        // start at 0.
        int lo = 0, hi = 0;
        for (unsigned c = 0; c < wave_->channels(); ++c) {
            const Waveform::Peak peak = wave_->range(c, from, to);
            lo = std::min<int>(lo, peak.min);
            hi = std::max<int>(hi, peak.max);
        }
        p.drawLine(QPointF(x, mid - hi / 32768.0 * half), QPointF(x, mid - lo / 32768.0 * half));
    }
    // The part shown, on the overview's own scale.
    const double seconds = wave_->seconds();
    if (seconds > 0 && scale_.perPixel > 0) {
        // For a 10 s sound 500 pixels wide, start 4 at 0.01 s per pixel marks 200 to 450.
        const double a = scale_.start / seconds * w;
        const double b = (scale_.start + scale_.perPixel * width()) / seconds * w;
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(0, 0, 0, 25));
        p.drawRect(QRectF(a, 0.5, std::max(2.0, b - a), kOverview - 1.0));
        p.setBrush(Qt::NoBrush);
    }
}

void WaveView::drawWave(QPainter& p) const {
    const QRect area = waveRect();
    const unsigned channels = std::max(1u, wave_->channels());
    const double lane = double(area.height()) / channels;
    const double rate = wave_->format().rate;
    const double perFrame = perPixel() * rate; // frames per pixel
    for (unsigned c = 0; c < channels; ++c) {
        const double mid = area.top() + lane * (c + 0.5);
        const double half = lane / 2 - 2;
        p.setPen(QColor(200, 200, 200));
        p.drawLine(QPointF(0, mid), QPointF(width(), mid));
        p.setPen(kWaveColour);
        if (perFrame < 1 && wave_->hasSamples()) { // fewer frames than pixels: the samples
            QPolygonF line;
            const std::uint64_t first = frameAt(0);
            // frameAt rounds down, so the extra frames carry the line past the right edge instead
            // of ending short of it.
            const std::uint64_t last = std::min(wave_->frames(), frameAt(width()) + 2);
            for (std::uint64_t f = first; f < last; ++f)
                line << QPointF(xOf(f), mid - wave_->sample(c, f) / 32768.0 * half);
            p.drawPolyline(line);
            continue;
        }
        for (int x = 0; x < width(); ++x) {
            const double t = scale_.start + x * perPixel();
            const auto from = std::uint64_t(std::max(0.0, t * rate));
            if (from >= wave_->frames()) break;
            // Zoomed in without samples, several columns fall within one frame; each still asks
            // for one whole frame.
            const auto to = std::max(from + 1, std::uint64_t((t + perPixel()) * rate));
            const Waveform::Peak peak = wave_->range(c, from, to);
            p.drawLine(QPointF(x, mid - peak.max / 32768.0 * half),
                       QPointF(x, mid - peak.min / 32768.0 * half));
        }
    }
}

// What the trim cuts shaded, the fades as ramps, the fit's end dashed, the handles as bars.
void WaveView::drawEdit(QPainter& p) const {
    const QRect area = waveRect();
    const sfx::EditFrames& e = *edit_;
    const double a = xOf(e.start), b = xOf(e.end);
    p.fillRect(QRectF(0, area.top(), std::max(0.0, a), area.height()), kCutColour);
    p.fillRect(QRectF(b, area.top(), std::max(0.0, width() - b), area.height()), kCutColour);
    p.setPen(QPen(kFadeColour, 2));
    p.drawLine(QPointF(a, area.bottom()), QPointF(xOf(e.start + e.fade_in), area.top()));
    p.drawLine(QPointF(xOf(e.end - e.fade_out), area.top()), QPointF(b, area.bottom()));
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(QPointF(a, area.top()), QPointF(a, area.bottom()));
    p.drawLine(QPointF(b, area.top()), QPointF(b, area.bottom()));
    if (fitEnd_) {
        // The fit's end counts from the trim's start, not the sound's: start 1000 and fit 5000 put
        // the line at frame 6000.
        const double x = xOf(e.start + *fitEnd_);
        p.setPen(QPen(QColor(0, 130, 0), 2, Qt::DashLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
}

WaveView::Handle WaveView::handleAt(QPoint pos) const {
    if (!edit_ || pos.y() < waveRect().top()) return Handle::None;
    const sfx::EditFrames& e = *edit_;
    const auto near = [&](std::uint64_t frame) { return std::abs(xOf(frame) - pos.x()) <= kGrab; };
    // The fades' ends are taken at the top, where their ramps end; the trim's ends anywhere.
    const bool top = pos.y() < waveRect().top() + waveRect().height() / 3;
    if (top && e.fade_in > 0 && near(e.start + e.fade_in)) return Handle::FadeIn;
    if (top && e.fade_out > 0 && near(e.end - e.fade_out)) return Handle::FadeOut;
    // A fade of zero length ends where the trim does. The top third then gives the fade, so it can
    // be pulled out, and the rest gives the trim.
    if (near(e.start)) return top && e.fade_in == 0 ? Handle::FadeIn : Handle::TrimStart;
    if (near(e.end)) return top && e.fade_out == 0 ? Handle::FadeOut : Handle::TrimEnd;
    return Handle::None;
}

void WaveView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !wave_) return;
    const QPoint pos = event->position().toPoint();
    moved_ = false;
    inOverview_ = pos.y() < kOverview;
    dragging_ = inOverview_ ? Handle::None : handleAt(pos);
    // A set pressX_ is what marks a press in progress for the move and release handlers.
    pressX_ = pos.x();
}

void WaveView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (!pressX_) {
        const Handle h = handleAt(pos);
        setCursor(h == Handle::None ? Qt::ArrowCursor : Qt::SizeHorCursor);
        return;
    }
    // Up to 2 pixels still count as a click. Once set, moved_ stays set, so returning to the start
    // does not make it a click again.
    if (std::abs(pos.x() - *pressX_) > 2) moved_ = true;
    if (!moved_ || inOverview_) return;
    const std::uint64_t at = frameAt(pos.x());
    if (dragging_ != Handle::None && edit_) {
        const sfx::EditFrames& e = *edit_;
        switch (dragging_) {
        case Handle::TrimStart:
        case Handle::TrimEnd:
            emit handleDragged(dragging_, at);
            break;
        case Handle::FadeIn:
            // Fades are sent as lengths, trims as positions. The frames are unsigned, so a mouse
            // beyond the trim's end must give 0 rather than wrap around.
            emit handleDragged(dragging_, at > e.start ? at - e.start : 0);
            break;
        case Handle::FadeOut:
            emit handleDragged(dragging_, e.end > at ? e.end - at : 0);
            break;
        case Handle::None:
            break;
        }
        return;
    }
    const std::uint64_t anchor = frameAt(*pressX_);
    // Ordered, so dragging leftwards also gives first <= second.
    selection_ = std::make_pair(std::min(anchor, at), std::max(anchor, at));
    update();
}

void WaveView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressX_ || !wave_) return;
    const int x = event->position().toPoint().x();
    pressX_.reset();
    if (inOverview_) { // the overview takes the part shown there
        if (scale_.perPixel > 0 && wave_->seconds() > 0) {
            // Centres the part shown on x: at x = 250 of 500, 10 s and 0.01 s per pixel, start is
            // 5 - 2.5 = 2.5.
            scale_.start = double(x) / width() * wave_->seconds() - scale_.perPixel * width() / 2;
            clampScale();
            emit scaleChanged();
        }
        return;
    }
    // A press on a handle ends here even if it never moved, so it neither plays nor clears the
    // selection.
    if (dragging_ != Handle::None) {
        dragging_ = Handle::None;
        return;
    }
    if (moved_) {
        // Zoomed far in, both ends can fall in one frame. The empty selection is dropped but
        // selected() is still emitted, so receivers must check selection().
        if (selection_ && selection_->first == selection_->second) selection_.reset();
        emit selected();
        return;
    }
    // Cleared before the signal, so receivers of clicked() find no selection.
    selection_.reset();
    update();
    emit clicked(frameAt(x));
}

void WaveView::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for a usual wheel notch; finer wheels give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        zoom(steps, int(event->position().x()));
    } else if (scale_.perPixel > 0) {
        // A notch moves 40 pixels, towards the start when the wheel turns up.
        scale_.start -= steps * 40 * scale_.perPixel;
        clampScale();
        emit scaleChanged();
    }
    event->accept();
}
