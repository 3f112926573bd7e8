// Lets UI controls set up in scene data change one global value with a constant argument.
#pragma once

#include "engine/component.h"

#include <string>

class Util_GVEditor : public eng::Component {
public:
    std::string GlobalValueName;
    bool saveValueInMemory = false;

    void Select_Value(std::string vName);
    void Set_Int_To(int val);
    void Add_To_Int(int add);
    void Set_Float_To(float val);
    void Add_To_Float(float add);
    void Set_String_To(std::string val);
};
