/*
 * Rate-limits one client in fixed one-second windows: up to rate_ messages are taken, later ones
 * dropped, and the close_rate_-th message answers Close once.
 */
#include "BoardLimits.h"

MessageRate::Verdict MessageRate::on_message(qint64 now_ms)
{
    if (closing_)
        return Verdict::Drop;
    if (window_start_ < 0 || now_ms - window_start_ >= 1000) {
        window_start_ = now_ms;
        in_window_ = 0;
    }
    ++in_window_;
    if (in_window_ >= close_rate_) {
        closing_ = true;
        return Verdict::Close;
    }
    return in_window_ <= rate_ ? Verdict::Take : Verdict::Drop;
}
