#include "bench_util.h"

#include "MainLogic.h"
#include "TFM_MAIN.h"
#include "touch_style.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

// From nothing to a painted login pad: the main screen is shown before the
// start sequence runs (the menu cache fills after the first frame), so its
// cost is the screen itself, compared with showing an empty window.
namespace {

class NoScreens : public InterfaceScreens
{
public:
    void open_interface_screen(const InterfaceRow&) override {}
};

double painted_ms(const std::function<QWidget*()>& make)
{
    QElapsedTimer timer;
    timer.start();
    QWidget* widget = make();
    widget->resize(1280, 800);
    widget->show();
    (void)QTest::qWaitForWindowExposed(widget);
    widget->grab(); // the first frame, really painted
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    delete widget;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_touch_style(app);
    BenchWorkstation station;
    if (!station.ok)
        return 1;
    NoScreens screens;
    MainLogic logic(*station.ctx, screens);
    double ours = 1e300, bare = 1e300;
    for (int round = 0; round < 5; ++round) {
        ours = std::min(ours, painted_ms([&] { return new TFM_MAIN(*station.ctx, logic); }));
        bare = std::min(bare, painted_ms([] { return new QWidget; }));
    }
    std::printf("BENCH login_pad_painted_vs_empty_window ratio=%.3f ms=%.3f\n", ours / bare, ours);
    return 0;
}
