// One sound of the Sound View: an overview strip of the whole sound on top, with the part shown
// below it marked, and the waveform of that part, a lane per channel, drawn from the sound's
// peaks. A click plays from that point, a drag selects, Ctrl+wheel zooms around the mouse and the
// wheel scrolls; the time scale is shared with the other sound of the view. The new sound shows
// its edits over it: what the trim cuts away shaded, the fades' ramps, where a fit ends it, and
// handles that drag the trim's ends and the fades' lengths.
#pragma once

#include "SoundEdit.h"
#include "Waveform.h"

#include <QWidget>
#include <memory>
#include <optional>

// Where the views look: the second at their left edge and the seconds per pixel (0: the whole
// of the longer sound fills the width), and the seconds of that longer sound.
struct TimeScale {
    double start = 0;
    double perPixel = 0;
    double duration = 0;
};

class WaveView : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kOverview = 22; // the overview strip's height
    static constexpr double kZoomStep = 1.25;

    WaveView(TimeScale& scale, QWidget* parent = nullptr);

    void setWave(std::shared_ptr<const Waveform> wave);
    const std::shared_ptr<const Waveform>& wave() const { return wave_; }
    // The edit drawn over the sound (the new one's); none: no edit to show or drag.
    void setEdit(std::optional<sfx::EditFrames> frames, std::optional<std::uint64_t> fitEnd);
    // Where the sound heard is (none: nothing of it plays).
    void setPlayCursor(std::optional<std::uint64_t> frame);
    std::optional<std::uint64_t> playCursor() const { return cursor_; }
    // The selected frames, [first, second).
    std::optional<std::pair<std::uint64_t, std::uint64_t>> selection() const { return selection_; }
    void setSelection(std::optional<std::pair<std::uint64_t, std::uint64_t>> selection);

    // The seconds per pixel the scale has now, and zooming by `steps` (in: positive) around x.
    double perPixel() const;
    void zoom(double steps, int x);
    // The frame at x, and the x of a frame, on the shared scale.
    std::uint64_t frameAt(int x) const;
    double xOf(std::uint64_t frame) const;
    // The waveform's area, below the overview strip.
    QRect waveRect() const;

    enum class Handle { None, TrimStart, TrimEnd, FadeIn, FadeOut };

  signals:
    void clicked(std::uint64_t frame);
    void selected();
    void scaleChanged();
    // A handle was dragged: the trim's start or end, or a fade's length, now in frames.
    void handleDragged(WaveView::Handle handle, std::uint64_t frames);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    void drawOverview(class QPainter& p) const;
    void drawWave(QPainter& p) const;
    void drawEdit(QPainter& p) const;
    Handle handleAt(QPoint pos) const;
    void clampScale();

    TimeScale& scale_;
    std::shared_ptr<const Waveform> wave_;
    std::optional<sfx::EditFrames> edit_;
    std::optional<std::uint64_t> fitEnd_;
    std::optional<std::uint64_t> cursor_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> selection_;
    // What the mouse does while its button is down.
    Handle dragging_ = Handle::None;
    std::optional<int> pressX_;
    bool moved_ = false;
    bool inOverview_ = false;
};
