// SPDX-License-Identifier: Apache-2.0
module kv.modlib {
    exports kv.modlib;
}
