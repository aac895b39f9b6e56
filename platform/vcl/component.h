#pragma once
// The owner tree of components. UI thread only.
#include <vector>

#include "platform/vcl/types.h"

// Owns the components created with it as owner and destroys them with itself.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent* Owner() const { return owner_; }
    int Tag = 0;

protected:
    void DestroyComponents();

private:
    TComponent* owner_;
    std::vector<TComponent*> components_;
};
