#pragma once
// Answers the windows' questions for the life of the scope; `answer` gets
// each question and returns the index of the button chosen (Yes 0, No 1).

#include "controls/questions.h"

#include <vector>

class TQuestionScope {
public:
    explicit TQuestionScope(TQuestionAnswerer answer)
    {
        SetQuestionAnswerer([this, answer = std::move(answer)](const TQuestion& question) {
            Asked.push_back(question);
            return answer(question);
        });
    }
    ~TQuestionScope() { SetQuestionAnswerer({}); }
    TQuestionScope(const TQuestionScope&) = delete;
    TQuestionScope& operator=(const TQuestionScope&) = delete;

    // Every question asked in the scope, in order.
    std::vector<TQuestion> Asked;
};
