/* Entry point of the 32-bit test image: it is only parsed and rewritten, never run. */
int start(void) {
  return 0;
}
