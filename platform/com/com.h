// The component model in one include: HRESULTs, GUIDs, BSTRs, VARIANTs, reference-counted
// objects, dispatch and type tables, connection points, IObjectSafety, control and host pieces,
// creation through the registry and in-process servers. See README.md for writing a server.
#pragma once

#include "bstr.h"
#include "connection_point.h"
#include "control.h"
#include "create.h"
#include "dispatch.h"
#include "guid.h"
#include "host.h"
#include "hresult.h"
#include "object_safety.h"
#include "server.h"
#include "unknown.h"
#include "variant.h"
#include "win_types.h"
