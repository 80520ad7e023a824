#pragma once

#include <functional>

#include <QObject>

class QEvent;

namespace quivane {

// Runs a function on every event of the object it is installed on; the function returns true
// to stop the event there. Owned by (and installed on) that object.
class EventHook : public QObject {
  public:
    using Function = std::function<bool(QEvent* event)>;

    static EventHook* install(QObject& target, Function function);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    EventHook(QObject& target, Function function);

    QObject* target_;
    Function function_;
};

}  // namespace quivane
