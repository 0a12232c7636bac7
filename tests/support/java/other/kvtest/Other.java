// SPDX-License-Identifier: Apache-2.0
package kvtest;

// The only class of a jar that holds no main class at all.
public class Other {}
