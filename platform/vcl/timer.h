#pragma once
// The timer. UI thread only.
#include "platform/vcl/component.h"
#include "platform/vcl/types.h"

class QTimer;

// Fires OnTimer every Interval milliseconds on the UI thread while enabled.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    void SetInterval(int ms);
    int Interval() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    TNotifyEvent OnTimer;

private:
    QTimer* timer_;
};
