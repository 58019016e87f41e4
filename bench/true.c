/* The cheapest possible program: the floor for a tool's start-up. */
int main(void) { return 0; }
