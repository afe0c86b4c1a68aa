/*
 * Tests interface lookup and reference counting of QelBaseUnknown through a subclass that counts
 * its destructions: a refused query leaves the count at 1, a granted one adds a reference, and the
 * last Release destroys the object.
 */
#include <gtest/gtest.h>

#include "QelBaseUnknown.h"
#include "QelStatus.h"

namespace {

const QelIID kOtherInterface = {0x7E57UL};

// A record of the platform's kind, counting its destructions.
class Counted : public QelBaseUnknown {
 public:
  explicit Counted(int& destroyed) : _destroyed(destroyed) {}

 protected:
  // Protected, so outside code ends the object through Release and cannot delete it directly.
  ~Counted() override { ++_destroyed; }

 private:
  int& _destroyed;
};

}  // namespace

TEST(QelBaseUnknownTest, QueryInterfaceGivesItselfOrNoInterface) {
  int destroyed = 0;
  Counted* object = new Counted(destroyed);
  ASSERT_NE(nullptr, object);

  // The non-null start value shows that the refused query itself stores null.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(QEL_E_NOINTERFACE, object->QueryInterface(kOtherInterface, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(QEL_FAILED(QEL_E_NOINTERFACE));
  EXPECT_EQ(1u, object->RefCount());

  EXPECT_EQ(QEL_E_INVALIDARG, object->QueryInterface(IID_QelBaseUnknown, nullptr));
  EXPECT_EQ(1u, object->RefCount());

  ASSERT_EQ(QEL_S_OK, object->QueryInterface(IID_QelBaseUnknown, &out));
  EXPECT_EQ(static_cast<QelBaseUnknown*>(object), out);
  EXPECT_EQ(2u, object->RefCount());
  EXPECT_EQ(1u, object->Release());
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(0u, object->Release());
  EXPECT_EQ(1, destroyed);
}
