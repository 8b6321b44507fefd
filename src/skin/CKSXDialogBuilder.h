// SPDX-License-Identifier: Apache-2.0
// Builds a control tree from a layout:
//
//   <Window size="840,520" roundcorner="8,8" transparentinset="0,0,0,0"
//           sizeinset="0,0,0,0" draginset="0,40,0,0" bkcolor="#FF203040">
//     <Font id="0" name="WenQuanYi Micro Hei" size="14" bold="false" default="true"/>
//     <VerticalLayout inset="10,10,10,10" childpadding="4">
//       <Label name="Title" text="..." height="30" font="0" textcolor="#FFFFFFFF"/>
//       <Button name="BtnClose" float="true" pos="800,8,824,32" normalimage="close.png"/>
//     </VerticalLayout>
//   </Window>
//
// Element names are the control kinds (Control, Label, Button, Progress,
// Container, HorizontalLayout, VerticalLayout); attributes are those of
// SetAttribute. Anything else the callback may make; if it cannot, the
// layout is refused as a whole.
#pragma once

#include "skin/IControlUI.h"

namespace KSXSkin {

class CKSXControlManger;

class IDialogBuilderCallback {
public:
    virtual ~IDialogBuilderCallback() = default;
    // Null when the kind is not the callback's either.
    virtual IControlUI* CreateControl(const wchar_t* kind) = 0;
};

class CKSXDialogBuilder {
public:
    // layout: a file name found through the manager's resources, or the
    // layout text itself when it starts with "<". Returns the root (not yet
    // attached), or null after a log line when the layout cannot be built.
    IControlUI* Create(const wchar_t* layout, const wchar_t* type, IDialogBuilderCallback* callback,
                       CKSXControlManger* manager, IControlUI* parent);
};

// The control of a kind name ("Button" ...), or null.
IControlUI* KSXSkinCreateControl(const wchar_t* kind);

}  // namespace KSXSkin
