// Core device requests in process, where keys can be held down through the
// device layer: a modifier-map change that touches a held key is busy and
// changes nothing; Bell rings every keyboard at the volume the base and the
// request's percent give.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "../input/input_fixture.h"
#include "dixevents.h"
#include "resource.h"
#include "xkbsrv.h"

namespace tarn::test {
namespace {

class DeviceRequestTest : public InputFixture {
  protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        rec_ = ClientRec{};
        rec_.index = 1;
        rec_.clientAsMask = (Mask)1 << CLIENTOFFSET;
        rec_.clientState = ClientStateRunning;
        kbd_ = FindDevice("Tarn keyboard");
        ASSERT_NE(kbd_, nullptr);
        events_ = InitEventList(GetMaximumEventsNum());
    }

    void TearDown() override
    {
        FreeEventList(events_, GetMaximumEventsNum());
        InputFixture::TearDown();
    }

    void Key(int type, int key)
    {
        int n = GetKeyboardEvents(events_, kbd_, type, key, nullptr);
        for (int i = 0; i < n; i++)
            mieqProcessDeviceEvent(kbd_, &events_[i], nullptr);
    }

    // The core keyboard's modifier map as 8 rows of keycodes.
    std::vector<KeyCode> ModKeyMap(int *per)
    {
        KeyCode *keys = nullptr;
        EXPECT_EQ(generate_modkeymap(&rec_, inputInfo.keyboard, &keys, per), Success);
        std::vector<KeyCode> out(keys, keys + 8 * *per);
        free(keys);
        return out;
    }

    static XkbDescPtr Keymap(DeviceIntPtr dev) { return dev->key->xkbInfo->desc; }

    ClientRec rec_;
    DeviceIntPtr kbd_ = nullptr;
    InternalEvent *events_ = nullptr;
};

TEST_F(DeviceRequestTest, ModifierMapChangeOfAHeldKeyIsBusy)
{
    int per = 0;
    std::vector<KeyCode> map = ModKeyMap(&per);
    ASSERT_GT(per, 0);
    std::vector<KeyCode> withA = map;
    // Key 38 ("a") joins Mod5 in its row's first free place.
    auto slot = std::find(withA.begin() + 7 * per, withA.end(), 0);
    ASSERT_NE(slot, withA.end());
    *slot = 38;

    struct Case {
        const char *name;
        int held;      // key held on the device layer's keyboard
        int expected;  // change_modmap's answer
        XID errorValue;
    } cases[] = {
        {"the key that gains a modifier", 38, MappingBusy, 38},
        {"a modifier key of the current map", 50, MappingBusy, 50},  // Shift_L
    };
    for (const Case &c : cases) {
        Key(ET_KeyPress, c.held);
        ASSERT_TRUE(key_is_down(inputInfo.keyboard, c.held, STATE_PROCESSED)) << c.name;
        rec_.errorValue = 0;
        EXPECT_EQ(change_modmap(&rec_, inputInfo.keyboard, withA.data(), per), c.expected)
            << c.name;
        EXPECT_EQ(rec_.errorValue, c.errorValue) << c.name;
        EXPECT_EQ(Keymap(inputInfo.keyboard)->map->modmap[38], 0) << c.name << ": nothing changed";
        Key(ET_KeyRelease, c.held);
    }

    // Once released the change goes through, to the master and its slaves.
    ASSERT_EQ(change_modmap(&rec_, inputInfo.keyboard, withA.data(), per), Success);
    EXPECT_EQ(Keymap(inputInfo.keyboard)->map->modmap[38], Mod5Mask);
    EXPECT_EQ(Keymap(kbd_)->map->modmap[38], Mod5Mask);
    // A key held that the map neither has nor gains does not matter.
    Key(ET_KeyPress, 39);
    EXPECT_EQ(change_modmap(&rec_, inputInfo.keyboard, map.data(), per), Success);
    EXPECT_EQ(Keymap(inputInfo.keyboard)->map->modmap[38], 0);
    Key(ET_KeyRelease, 39);

    // Out of range (-1) and a key given two modifiers (BadValue).
    std::vector<KeyCode> low = map;
    low[0] = 7;
    EXPECT_EQ(change_modmap(&rec_, inputInfo.keyboard, low.data(), per), -1);
    EXPECT_EQ(rec_.errorValue, 7u);
    std::vector<KeyCode> twice = map;
    twice[per] = map[0];  // Lock's first place takes Shift's first key
    EXPECT_EQ(change_modmap(&rec_, inputInfo.keyboard, twice.data(), per), BadValue);
}

struct BellRecord {
    static inline std::map<DeviceIntPtr, std::vector<int>> rung;
    static void Proc(int percent, DeviceIntPtr dev, void *, int) { rung[dev].push_back(percent); }
};

TEST_F(DeviceRequestTest, BellVolumeFromBaseAndPercent)
{
    DeviceIntPtr core = inputInfo.keyboard;
    BellProcPtr saved[2] = {core->kbdfeed->BellProc, kbd_->kbdfeed->BellProc};
    core->kbdfeed->BellProc = BellRecord::Proc;
    kbd_->kbdfeed->BellProc = BellRecord::Proc;
    BellRecord::rung.clear();
    ASSERT_EQ(core->kbdfeed->ctrl.bell, 50);
    struct Case {
        int percent;
        int volume;
    } cases[] = {{50, 75}, {-50, 25}, {0, 50}, {100, 100}, {-100, 0}};
    for (const Case &c : cases) {
        xBellReq req{};
        req.reqType = X_Bell;
        req.percent = (INT8)c.percent;
        req.length = 1;
        rec_.requestBuffer = &req;
        rec_.req_len = 1;
        BellRecord::rung.clear();
        EXPECT_EQ(ProcBell(&rec_), Success) << c.percent;
        EXPECT_EQ(BellRecord::rung[core], std::vector<int>{c.volume}) << c.percent;
        EXPECT_EQ(BellRecord::rung[kbd_], std::vector<int>{c.volume}) << c.percent;
    }
    core->kbdfeed->BellProc = saved[0];
    kbd_->kbdfeed->BellProc = saved[1];
    rec_.requestBuffer = nullptr;
}

TEST_F(DeviceRequestTest, LengthsAreCheckedFirst)
{
    // Request words: header word then the request's own words.
    auto request = [](int op, int data, std::vector<uint32_t> words) {
        words.insert(words.begin(),
                     (uint32_t)op | ((uint32_t)data << 8) | ((uint32_t)(words.size() + 1) << 16));
        return words;
    };
    struct Case {
        const char *name;
        int (*proc)(ClientPtr);
        std::vector<uint32_t> words;
        int expected;
    } cases[] = {
        // 2 keycodes per modifier need 1 + 4 words.
        {"SetModifierMapping short", ProcSetModifierMapping,
         request(X_SetModifierMapping, 2, {0, 0, 0}), BadLength},
        {"SetModifierMapping long", ProcSetModifierMapping, request(X_SetModifierMapping, 0, {0}),
         BadLength},
        // 1 keycode x 2 keysyms needs 2 + 2 words.
        {"ChangeKeyboardMapping short", ProcChangeKeyboardMapping,
         request(X_ChangeKeyboardMapping, 1, {38 | (2 << 8), 'q'}), BadLength},
        {"ChangeKeyboardMapping header only", ProcChangeKeyboardMapping,
         request(X_ChangeKeyboardMapping, 0, {}), BadLength},
        // Two mask bits need two value words.
        {"ChangeKeyboardControl", ProcChangeKeyboardControl,
         request(X_ChangeKeyboardControl, 0, {KBBellPercent | KBBellPitch, 50}), BadLength},
        {"Bell with a tail", ProcBell, request(X_Bell, 0, {0}), BadLength},
        // The right lengths get past the check.
        {"SetModifierMapping empty", ProcSetModifierMapping, request(X_SetModifierMapping, 0, {}),
         Success},
        {"ChangeKeyboardControl bell", ProcChangeKeyboardControl,
         request(X_ChangeKeyboardControl, 0, {KBBellPercent, 60}), Success},
    };
    for (Case &c : cases) {
        rec_.requestBuffer = c.words.data();
        rec_.req_len = (CARD32)c.words.size();
        EXPECT_EQ(c.proc(&rec_), c.expected) << c.name;
    }
    rec_.requestBuffer = nullptr;
    EXPECT_EQ(inputInfo.keyboard->kbdfeed->ctrl.bell, 60);
    // The empty modifier map took every modifier away.
    EXPECT_EQ(Keymap(inputInfo.keyboard)->map->modmap[50], 0);
}

// A slave pointer with 16 buttons.
int SixteenButtonProc(DeviceIntPtr dev, int what)
{
    if (what != DEVPROC_INIT)
        return Success;
    CARD8 map[17];
    for (int i = 0; i <= 16; i++)
        map[i] = (CARD8)i;
    return InitPointerDeviceStruct(dev, map, 16, nullptr, nullptr, GetMotionHistorySize(), 2,
                                   nullptr)
               ? Success
               : BadAlloc;
}

TEST_F(DeviceRequestTest, MasterButtonsFollowTheLargestSlave)
{
    DeviceIntPtr master = inputInfo.pointer;
    int before = master->button->numButtons;
    ASSERT_LT(before, 16);
    DeviceIntPtr dev = AddInputDevice(serverClient, SixteenButtonProc, TRUE);
    ASSERT_NE(dev, nullptr);
    dev->type = DEVTYPE_SLAVE;
    dev->name = strdup("many buttons");
    ASSERT_EQ(ActivateDevice(dev, FALSE), Success);
    ASSERT_TRUE(EnableDevice(dev, FALSE));
    ASSERT_EQ(GetMaster(dev, PICK_MASTER_PTR), master);
    EXPECT_EQ(master->button->numButtons, 16);
    // Without it the largest remaining slave counts again.
    AttachDevice(nullptr, dev, nullptr);
    RecalculateMasterButtons(FindDevice("Virtual core XTEST pointer"));
    EXPECT_EQ(master->button->numButtons, before);
}

TEST_F(DeviceRequestTest, ReleasingHeldInputReleasesTheLastButtonAndKeys)
{
    DeviceIntPtr xptr = FindDevice("Virtual core XTEST pointer");
    ASSERT_NE(xptr, nullptr);
    ASSERT_EQ(xptr->button->numButtons, 10);
    int n = GetPointerEvents(events_, xptr, ButtonPress, 10, 0, nullptr);
    for (int i = 0; i < n; i++)
        mieqProcessDeviceEvent(xptr, &events_[i], nullptr);
    Key(ET_KeyPress, 38);
    ASSERT_TRUE(button_is_down(xptr, 10, STATE_PROCESSED));
    ASSERT_TRUE(key_is_down(kbd_, 38, STATE_PROCESSED));
    ReleaseButtonsAndKeys(xptr);
    ReleaseButtonsAndKeys(kbd_);
    EXPECT_FALSE(button_is_down(xptr, 10, STATE_PROCESSED));
    EXPECT_FALSE(key_is_down(kbd_, 38, STATE_PROCESSED));
    EXPECT_FALSE(key_is_down(inputInfo.keyboard, 38, STATE_PROCESSED));
}

}  // namespace
}  // namespace tarn::test
