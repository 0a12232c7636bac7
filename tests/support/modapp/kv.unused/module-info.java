// SPDX-License-Identifier: Apache-2.0
// In the same folder as kv.modlib, required by nothing: not packed.
module kv.unused {
    exports kv.unused;
}
