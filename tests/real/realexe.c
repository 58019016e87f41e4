/* A console program importing from realdll.dll by name (alpha_open) and by
   ordinal (hidden_ordinal is exported without a name). */
int alpha_open(const char* name);
int hidden_ordinal(void);

int main(int argc, char** argv) {
    (void)argv;
    return argc > 5 ? alpha_open("x") + hidden_ordinal() : 0;
}
