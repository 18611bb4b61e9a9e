#pragma once

#include "model/AppFunc.h"

// Reaches the model's internals: its link, its state and the answer it keeps.
class TTarvikConfigTestPeer {
public:
    static TUSBComm& Link(TTarvikConfig& model) { return *model.CommThread; }
    static void SetState(TTarvikConfig& model, TAppState state) { model.FState = state; }
    static TCmdAnsw KeptAnswer(const TTarvikConfig& model) { return model.FLastCmda; }
    static void SetKeptAnswer(TTarvikConfig& model, TCmdAnsw answer) { model.FLastCmda = answer; }
};
