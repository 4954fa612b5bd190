#pragma once

class QWidget;

namespace corvaline::desktop {

struct ActivationToken;

// Gives a shown top-level window the focus, with the launcher's token where there is one.
// Here Qt's own activation, for sessions without tokens; the window systems' own use of the
// token is in the subclasses. The token never stays in the environment. GUI thread.
class WindowActivation {
  public:
    virtual ~WindowActivation() = default;

    void activate(QWidget& window, const ActivationToken& token);

  protected:
    virtual void activateWith(QWidget& window, const ActivationToken& token);
};

}  // namespace corvaline::desktop
