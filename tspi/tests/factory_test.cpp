// Object factories: creation by run-time class name (case ignored, no "class " prefix), the
// provider's creation operations by its current class names, so that a program's derived
// classes replace the frame's, and factories that leave the list.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <typeinfo>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "factory.h"
#include "line.h"
#include "phone.h"
#include "platform/tspi.h"
#include "provider.h"

// The program's classes as a provider derives them: registered by their own factories, named
// through SetRuntimeObjects. At namespace scope, as the run-time class names are then plain.
class CTestDevice : public CTSPIDevice {};
class CTestLine : public CTSPILineConnection {};
class CTestCall : public CTSPICallAppearance {};
class CTestConfCall : public CTSPIConferenceCall {};
// A device that cannot start; it keeps the destruction event it was given to show who closes it.
class CStartFailingDevice : public CTSPIDevice {
 public:
  bool Init(DWORD, DWORD, DWORD, DWORD, DWORD, HPROVIDER, ASYNC_COMPLETION) override {
    s_hevtDestroyed = GetDestructionEvent();
    return false;
  }
  static inline HANDLE s_hevtDestroyed = nullptr;
};
// Classes whose factories a test builds and destroys.
class CTestAddressA : public CTSPIAddressInfo {};
class CTestAddressB : public CTSPIAddressInfo {};

namespace {

TDynamicCreate::TFactory<CTestDevice> g_factTestDevice;
TDynamicCreate::TFactory<CTestLine> g_factTestLine;
TDynamicCreate::TFactory<CTestCall> g_factTestCall;
TDynamicCreate::TFactory<CTestConfCall> g_factTestConfCall;
TDynamicCreate::TFactory<CStartFailingDevice> g_factStartFailingDevice;

// Releases what a test created (the last DecRef destroys it; a call waits in the provider's
// deleted-call list, which the provider frees when it goes).
struct Release {
  void operator()(CTSPIBaseObject* pObject) const { pObject->DecRef(); }
};
using ObjectPtr = std::unique_ptr<CTSPIBaseObject, Release>;

ObjectPtr Create(const char* pszName) { return ObjectPtr(TDynamicCreate::CreateByName(pszName)); }

// Each test has a provider: calls released by a test go to its deleted-call list.
class FactoryTest : public ::testing::Test {
 protected:
  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
};

TEST_F(FactoryTest, CreatesExactlyTheNamedClassIgnoringCase) {
  struct Case {
    const char* name;
    const std::type_info* type;  // null: no object
  };
  const Case cases[] = {
      {"CTSPIDevice", &typeid(CTSPIDevice)},
      {"CTSPILineConnection", &typeid(CTSPILineConnection)},
      {"CTSPIPhoneConnection", &typeid(CTSPIPhoneConnection)},
      {"CTSPIAddressInfo", &typeid(CTSPIAddressInfo)},
      {"CTSPICallAppearance", &typeid(CTSPICallAppearance)},
      {"CTSPIConferenceCall", &typeid(CTSPIConferenceCall)},
      {"CTestLine", &typeid(CTestLine)},
      {"ctestline", &typeid(CTestLine)},
      {"CTESTCONFCALL", &typeid(CTestConfCall)},
      {"class CTestLine", nullptr},  // the factory adds the prefix itself
      {"CTestLin", nullptr},
      {"CTestLineX", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    ObjectPtr object = Create(c.name);
    if (c.type == nullptr) {
      EXPECT_EQ(object, nullptr);
      continue;
    }
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(typeid(*object), *c.type);
    EXPECT_EQ(object->GetRefCount(), 1);
  }
}

TEST_F(FactoryTest, ProviderCreatesTheFrameClassesByDefault) {
  ObjectPtr line(sp_.CreateLineObject());
  ObjectPtr phone(sp_.CreatePhoneObject());
  ObjectPtr address(sp_.CreateAddressObject());
  ObjectPtr call(sp_.CreateCallObject());
  ObjectPtr conf(sp_.CreateConferenceCallObject());
  ASSERT_TRUE(line && phone && address && call && conf);
  EXPECT_EQ(typeid(*line), typeid(CTSPILineConnection));
  EXPECT_EQ(typeid(*phone), typeid(CTSPIPhoneConnection));
  EXPECT_EQ(typeid(*address), typeid(CTSPIAddressInfo));
  EXPECT_EQ(typeid(*call), typeid(CTSPICallAppearance));
  EXPECT_EQ(typeid(*conf), typeid(CTSPIConferenceCall));
}

TEST_F(FactoryTest, ProgramClassesReplaceTheFrameClassesWhereTheFrameCreatesObjects) {
  // As the provider core names its classes: address and phone keep the frame's.
  sp_.SetRuntimeObjects("CTestDevice", "CTestLine", nullptr, "CTestCall", "CTestConfCall", nullptr);
  ObjectPtr call(sp_.CreateCallObject());
  ObjectPtr conf(sp_.CreateConferenceCallObject());
  ObjectPtr address(sp_.CreateAddressObject());
  ASSERT_TRUE(call && conf && address);
  EXPECT_EQ(typeid(*call), typeid(CTestCall));
  EXPECT_EQ(typeid(*conf), typeid(CTestConfCall));
  EXPECT_EQ(typeid(*address), typeid(CTSPIAddressInfo));

  // The frame's own start-up builds the device and its lines through the factories.
  ASSERT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, 3, 0, 0, 2, 0, nullptr, nullptr), 0);
  CTSPIDevice* pDevice = sp_.FindDevice(3);
  ASSERT_NE(pDevice, nullptr);
  EXPECT_EQ(typeid(*pDevice), typeid(CTestDevice));
  ASSERT_EQ(pDevice->GetLineCount(), 2u);
  for (unsigned i = 0; i < 2; ++i) EXPECT_EQ(typeid(*pDevice->GetLineConnectionInfo(i)), typeid(CTestLine));
  EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, pDevice), 0);
}

// A name no factory knows, or one of another kind, is an allocation failure for the caller;
// an object of the wrong kind is released, never handed out (ASan reports a leak otherwise).
TEST_F(FactoryTest, UnknownOrWrongKindOfClassGivesNothing) {
  sp_.SetRuntimeObjects(nullptr, "CTSPIAddressInfo", nullptr, "CNoSuchCall");
  EXPECT_EQ(sp_.CreateLineObject(), nullptr);
  EXPECT_EQ(sp_.CreateCallObject(), nullptr);

  // A device whose lines cannot be made does not start; one that cannot be made is out of memory.
  EXPECT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, 4, 0, 0, 1, 0, nullptr, nullptr), LINEERR_NODEVICE);
  sp_.SetRuntimeObjects("CTSPILineConnection");
  EXPECT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, 4, 0, 0, 1, 0, nullptr, nullptr), LINEERR_NOMEM);
  EXPECT_EQ(sp_.GetDeviceCount(), 0u);
}

// The provider releases a device that did not start as it releases one at shut-down: the
// device's destruction event is closed too, not left open once per failed start.
TEST_F(FactoryTest, DeviceThatDoesNotStartLeavesNoHandleOpen) {
  sp_.SetRuntimeObjects("CStartFailingDevice");
  EXPECT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, 5, 0, 0, 1, 0, nullptr, nullptr), LINEERR_NODEVICE);
  ASSERT_NE(CStartFailingDevice::s_hevtDestroyed, nullptr);
  EXPECT_EQ(WaitForSingleObject(CStartFailingDevice::s_hevtDestroyed, 0), WAIT_FAILED);
  EXPECT_EQ(sp_.GetDeviceCount(), 0u);
}

// Unlinking from the head and from further down the list; the others keep answering.
TEST_F(FactoryTest, FactoryThatIsDestroyedNoLongerAnswers) {
  auto factA = std::make_optional<TDynamicCreate::TFactory<CTestAddressA>>();
  auto factB = std::make_optional<TDynamicCreate::TFactory<CTestAddressB>>();  // the head now
  EXPECT_NE(Create("CTestAddressA"), nullptr);
  EXPECT_NE(Create("CTestAddressB"), nullptr);

  factA.reset();  // not the head
  EXPECT_EQ(Create("CTestAddressA"), nullptr);
  EXPECT_NE(Create("CTestAddressB"), nullptr);
  factB.reset();  // the head
  EXPECT_EQ(Create("CTestAddressB"), nullptr);

  EXPECT_NE(Create("CTestLine"), nullptr);
  EXPECT_NE(Create("CTSPIAddressInfo"), nullptr);
}

}  // namespace
