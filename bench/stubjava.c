// SPDX-License-Identifier: Apache-2.0
/* Stands in for java: ends at once, so only the launcher's own work is left to measure. */
int main(void) { return 0; }
